// Background jobs on the thread pool with their outcome delivered on the GUI thread.
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace kx {

struct TBackgroundWork::TJob {
  QString Caption;
  std::function<void(const TWorkOutcome&)> Done;
  bool Cancelled = false;
};

TBackgroundWork::TBackgroundWork(QObject* Parent)
    : QObject(Parent), FWatcher(std::make_unique<QFutureWatcher<TWorkOutcome>>()) {
  connect(FWatcher.get(), &QFutureWatcher<TWorkOutcome>::finished, this, &TBackgroundWork::Finish);
}

TBackgroundWork::~TBackgroundWork() {
  FWatcher->disconnect(this);
  FWatcher->waitForFinished();
}

void TBackgroundWork::Start(const QString& Caption, std::function<QString()> Work,
                            std::function<void(const TWorkOutcome&)> Done) {
  if (FJob) throw Exception("A background job is still running");
  FJob = std::make_unique<TJob>();
  FJob->Caption = Caption;
  FJob->Done = std::move(Done);
  FWatcher->setFuture(QtConcurrent::run([Work = std::move(Work)]() {
    TWorkOutcome outcome;
    try {
      outcome.Text = Work();
    } catch (const std::exception& e) {
      outcome.Failed = true;
      outcome.Error = QString::fromStdString(e.what());
    }
    return outcome;
  }));
  emit started(Caption);
}

void TBackgroundWork::Cancel() {
  if (!FJob || FJob->Cancelled) return;
  FJob->Cancelled = true;
  emit cancelRequested();
}

bool TBackgroundWork::IsBusy() const { return FJob != nullptr; }

bool TBackgroundWork::IsCancelled() const { return FJob && FJob->Cancelled; }

QString TBackgroundWork::Caption() const { return FJob ? FJob->Caption : QString(); }

bool TBackgroundWork::WaitForFinished(int Msecs) {
  QDeadlineTimer deadline(Msecs);
  while (FJob && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return !FJob;
}

void TBackgroundWork::Finish() {
  // The job is released before its handler runs, so that the handler may start the next one.
  if (!FJob) return;
  std::unique_ptr<TJob> job = std::move(FJob);
  const bool cancelled = job->Cancelled;
  if (!cancelled && job->Done) job->Done(FWatcher->result());
  emit finished(cancelled);
}

}  // namespace kx
