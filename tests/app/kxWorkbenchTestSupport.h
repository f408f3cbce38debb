// Shared set-up of the workbench tests: one QApplication for the test program, the library's
// units started, and the window's settings (recent files) kept in a scratch folder.
#pragma once

#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kx::workbenchtest {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeUnits();
    static int argc = 1;
    static char name[] = "kxsoap-workbench-test";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName("kxsoap-test");
    QCoreApplication::setApplicationName("kxsoap-workbench-test");
    // Never the user's own settings.
    const QString settings = QString::fromStdString(kxtest::ScratchDir("settings"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

// A fixture of the workbench's set ("app") of tests/support/make_fixtures.sh.
inline std::string AppFixture(const std::string& Name) { return kxtest::Fixture("app", Name); }

}  // namespace kx::workbenchtest
