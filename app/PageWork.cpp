// The page jobs' two ways to run, with the same error texts.
#include <kxsoap/app/PageWork.h>

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/app/WorkbenchWork.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <exception>
#include <utility>

namespace kx {

void RunPageJob(TBackgroundWork& Work, bool Background, const QString& Caption,
                std::function<QString()> Job, std::function<void(const QString&)> Done,
                std::function<void(const QString&)> Failed) {
  if (Work.IsBusy()) return;
  if (!Background) {
    QString text;
    try {
      text = Job();
    } catch (const std::exception& e) {
      if (Failed) Failed(ErrorText(e));
      return;
    }
    if (Done) Done(text);
    return;
  }
  // The outcome keeps only an error's message, so the context is joined to it here.
  auto job = [Job = std::move(Job)]() -> QString {
    try {
      return Job();
    } catch (const std::exception& e) {
      throw Exception(ErrorText(e).toStdString());
    }
  };
  Work.Start(Caption, std::move(job),
             [Done = std::move(Done), Failed = std::move(Failed)](const TWorkOutcome& Outcome) {
               if (Outcome.Failed) {
                 if (Failed) Failed(Outcome.Error);
               } else if (Done) {
                 Done(Outcome.Text);
               }
             });
}

}  // namespace kx
