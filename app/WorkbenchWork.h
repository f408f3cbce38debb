// Work of the workbench that runs off the GUI thread: one job at a time, its outcome handed
// back on the GUI thread, and a cancel that discards the outcome when it arrives.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

template <typename T>
class QFutureWatcher;

namespace kx {

// What a background job produced: its text, or the message of the error it raised.
struct TWorkOutcome {
  QString Text;
  QString Error;
  bool Failed = false;
};

// Runs a job on the thread pool and calls its Done handler on the GUI thread when it ends.
// A job cannot be interrupted: Cancel only drops its outcome, and IsBusy stays true until the
// job has really ended, so that the objects it uses are not touched again before then.
class TBackgroundWork : public QObject {
  Q_OBJECT
 public:
  explicit TBackgroundWork(QObject* Parent = nullptr);
  // Waits for a running job (its outcome is dropped).
  ~TBackgroundWork() override;

  // Starts Work; an exception it throws becomes a failed outcome with the exception's message.
  // Raises an error when a job is still running.
  void Start(const QString& Caption, std::function<QString()> Work,
             std::function<void(const TWorkOutcome&)> Done);
  // Drops the running job's outcome; its Done handler is not called.
  void Cancel();
  bool IsBusy() const;
  bool IsCancelled() const;
  QString Caption() const;
  // Processes events until the running job has ended and its outcome has been handed on;
  // false when Msecs passed first.
  bool WaitForFinished(int Msecs = 60000);

 signals:
  void started(const QString& Caption);
  // The job ended (Cancelled: its outcome was dropped).
  void finished(bool Cancelled);
  void cancelRequested();

 private:
  struct TJob;
  void Finish();
  std::unique_ptr<TJob> FJob;
  std::unique_ptr<QFutureWatcher<TWorkOutcome>> FWatcher;
};

}  // namespace kx
