// SPDX-License-Identifier: MIT
// The ways a connection ends, on the real window against the simulator (and
// Debian's ser2net for a server): a pulled port, a server that closes, a
// controller that goes silent while nobody edits, and the user's disconnect,
// each idle and with an edit still waiting. What the status line then says,
// in which colour, for how long, and which entries' edits it names.
#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTest>

#include <optional>

#include "app_surroundings.h"
#include "entry_panel.h"
#include "form_driver.h"
#include "sample_record.h"
#include "schedule_page.h"
#include "ser2net_server.h"

namespace {

enum class Ending { kPulledPort, kServerClosed, kSilentController, kUserDisconnect };

}  // namespace

Q_DECLARE_METATYPE(Ending)

class ConnectionEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTheProgramsFont(); }

  void eachEndingIsToldAsWhatItIs_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("editWaiting");
    QTest::addColumn<QString>("status");  // %1: the simulator's device, %2: the server
    QTest::addColumn<bool>("lost");
    QTest::newRow("pulled port, idle")
        << Ending::kPulledPort << false << "COM1 (%1) went away." << true;
    QTest::newRow("pulled port, an edit waiting")
        << Ending::kPulledPort << true << "COM1 (%1) went away. Edits not written: #02" << true;
    QTest::newRow("server closed, idle")
        << Ending::kServerClosed << false << "The server %2 closed the connection." << true;
    QTest::newRow("server closed, an edit waiting")
        << Ending::kServerClosed << true
        << "The server %2 closed the connection. Edits not written: #02" << true;
    QTest::newRow("silent controller, idle")
        << Ending::kSilentController << false << "The controller on COM1 (%1) stopped answering."
        << true;
    QTest::newRow("silent controller, an edit waiting")
        << Ending::kSilentController << true
        << "The controller on COM1 (%1) stopped answering. Edits not written: #02" << true;
    QTest::newRow("user's disconnect, idle")
        << Ending::kUserDisconnect << false << "Disconnected from the controller." << false;
    // The user's disconnect writes the waiting edit first: nothing to name.
    QTest::newRow("user's disconnect, an edit waiting")
        << Ending::kUserDisconnect << true << "Disconnected from the controller." << false;
  }
  void eachEndingIsToldAsWhatItIs() {
    QFETCH(Ending, ending);
    QFETCH(bool, editWaiting);
    QFETCH(QString, status);
    QFETCH(bool, lost);
    AppSurroundings around;
    // A silent controller is noticed by the periodic clock read.
    around.sessionTiming.controllerWatchMs = 300;
    around.Apply();
    around.RememberLanguage("English");
    auto sim = around.StartController(1);
    QVERIFY(sim);
    sim->SetRecord(2, SampleRecord(0b0000110));
    std::optional<Ser2netServer> server;
    if (ending == Ending::kServerClosed) {
      if (FindSer2net().empty()) QSKIP("ser2net is not installed (Debian: ser2net)");
      server.emplace(around.root(), sim->DevicePath(), "9600n81");
      QVERIFY(server->Ready());
    }
    Form f;
    if (server)
      f.Connections()->setEditText(QString::fromStdString(TargetText(server->Raw())));
    else
      f.Connections()->setEditText(QStringLiteral("COM1"));
    f.form.show();
    QVERIFY(f.ConnectAndRead());

    if (editWaiting) {
      // A step of the send count waits half a second before it is written.
      f.form.schedulePage(0)->panel(1)->findChild<QSpinBox*>(QStringLiteral("sendCount"))->stepUp();
      QVERIFY(f.form.schedulePage(0)->panel(1)->TimerActive(EntryPanel::kCountWriteTimer));
    }
    const QString serverText =
        server ? QString::fromStdString(TargetText(server->Raw())) : QString();
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    switch (ending) {
      case Ending::kPulledPort: sim->HangUp(); break;
      case Ending::kServerClosed: server.reset(); break;
      case Ending::kSilentController: {
        sim::Faults silent;
        silent.silent = true;
        sim->SetFaults(silent);
        break;
      }
      case Ending::kUserDisconnect: f.Press("connectButton"); break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    const qint64 ms = sinceEnd.elapsed();
    // A hang-up ends it at once, a silent controller within a watch and a
    // reply time; never at the next edit.
    if (ending == Ending::kPulledPort || ending == Ending::kServerClosed)
      QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    const QString expected =
        QString(status)
            .replace(QStringLiteral("%1"), QString::fromStdString(sim->DevicePath().substr(5)))
            .replace(QStringLiteral("%2"), serverText);
    QCOMPARE(f.Status(), expected);
    QCOMPARE(f.form.statusColour(), lost ? kErrorColour : qRgb(0, 0, 0));
    // A lost connection's message stays until the user acts; a disconnect's goes.
    QCOMPARE(f.form.TimerActive(MainForm::kStatusClearTimer), !lost);
    if (lost) {
      QTest::qWait(600);
      QCOMPARE(f.Status(), expected);
    }
  }
};

QTEST_MAIN(ConnectionEndTest)
#include "connection_end_test.moc"
