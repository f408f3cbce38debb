// How a workbench page runs its work: before the click returns for a small input, or off the
// GUI thread in the page's TBackgroundWork (with the window's progress and Cancel).
#pragma once

#include <QString>

#include <functional>

namespace kx {

class TBackgroundWork;

// Runs Job now (Background false) or in Work. Done gets the job's text on the GUI thread;
// Failed gets the text of the error the job raised, its context included, either way. A job
// still running in Work makes the call do nothing.
void RunPageJob(TBackgroundWork& Work, bool Background, const QString& Caption,
                std::function<QString()> Job, std::function<void(const QString&)> Done,
                std::function<void(const QString&)> Failed);

}  // namespace kx
