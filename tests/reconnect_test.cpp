// SPDX-License-Identifier: MIT
// Reconnecting by itself, on the real window against the simulator (and
// Debian's ser2net for a server): after a pulled port that comes back, on its
// own entry or as an adapter under another number; after a controller that
// went silent and answers again; after a server that closed and accepts
// again; and after a completed firmware upload, whatever the box says. Also
// what it does not do: reconnect with the box unticked, keep another
// controller without asking, or wait for ever.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app_surroundings.h"
#include "entry_panel.h"
#include "form_driver.h"
#include "lang_texts.h"
#include "port_identity.h"
#include "reconnect_setting.h"
#include "sample_record.h"
#include "schedule_page.h"
#include "ser2net_server.h"
#include "update_page.h"

namespace fs = std::filesystem;

namespace {

// Drives the real form through losing its controller and getting it back, with a simulator, or a
// server in front of it, at the other end. Each test builds a Rig first, which shortens the
// session's times and prepares the surroundings, then a Form that connects to COM1 or to the
// server. The test then breaks the connection, waits for the reconnector to become active, and
// brings a controller back or withholds it. The outcome is read from the status text, its colour
// and the session's state, so the exact wording and the times set in the Rig belong together.
enum class Loss { kPulledPort, kAdapterRenumbered, kSilentController, kServerClosed };

// The device part of the place a controller answered on: "pts/3".
QString DeviceOf(const sim::ControllerSim& sim) {
  // Drops the five characters of "/dev/": "/dev/pts/3" becomes "pts/3", the form the status texts
  // use.
  return QString::fromStdString(sim.DevicePath().substr(5));
}

// Has to be built before the Form and outlive it, so that the form meets the shortened times, the
// language and the test's own folder of lasting names from its start. Declaring it first in each
// test gives both.
struct Rig {
  Rig() {
    around.sessionTiming.controllerWatchMs = 300;
    around.sessionTiming.reconnectCheckMs = 50;
    around.sessionTiming.reconnectPauseMs = 200;
    // Shows up in the status text as "for up to 15 s", so a change here needs a change in the
    // expected texts as well.
    around.sessionTiming.reconnectLimitMs = 15000;
    around.sessionTiming.restartPauseMs = 2500;
    around.Apply();
    // The expected status texts are the English ones.
    around.RememberLanguage("English");
    byId = around.root() + "/by-id";
    fs::create_directories(byId);
    // Lasting names are looked up in the test's folder instead of the system's. The destructor
    // takes the override back, so no later test is left with a folder of this one.
    SetStableNameDirectoryForTesting(byId);
  }
  ~Rig() { SetStableNameDirectoryForTesting({}); }

  // A replugged adapter keeps its lasting name; udev points it at its device.
  void NameAdapter(const sim::ControllerSim& controller) {
    const fs::path link = byId + "/usb-Maker_Bridge_A50285BI-if00-port0";
    // create_symlink throws when the name exists, so the old link goes first; removing one that is
    // not there does no harm.
    fs::remove(link);
    fs::create_symlink(controller.DevicePath(), link);
  }

  AppSurroundings around;
  std::string byId;
};

bool Reconnecting(Form& f) { return f.form.reconnector().Active(); }

// Ticks the box and connects to COM1, read to the end.
bool ConnectTickedToCom1(Form& f) {
  // A click toggles. It ticks the box only because a fresh Rig starts with it unticked; with a
  // remembered tick it would turn reconnecting off.
  f.Find<QCheckBox>("reconnectBox")->click();
  f.Connections()->setEditText(QStringLiteral("COM1"));
  return f.ConnectAndRead();
}

}  // namespace

Q_DECLARE_METATYPE(Loss)

class ReconnectTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTheProgramsFont(); }

  // Each row pairs a way of losing the connection with the status expected at the loss and after
  // the return. The server's row has no %1, since its text names the server and not a device.
  void aLostConnectionComesBackBySelf_data() {
    QTest::addColumn<Loss>("loss");
    QTest::addColumn<bool>("editWaiting");
    // %1 the first controller's device, %2 the place it came back on.
    QTest::addColumn<QString>("lostText");
    QTest::addColumn<QString>("backText");
    QTest::newRow("pulled port, back on its entry")
        << Loss::kPulledPort << false << "COM1 (%1) went away."
        << "Reconnected to SCH-CTRL V2.0.0.1 on %2.";
    QTest::newRow("pulled port with an edit waiting")
        << Loss::kPulledPort << true << "COM1 (%1) went away. Edits not written: #02"
        << "Reconnected to SCH-CTRL V2.0.0.1 on %2. Edits not written before the connection was "
           "lost: #02";
    QTest::newRow("adapter back under another number")
        << Loss::kAdapterRenumbered << false << "COM1 (%1) went away."
        << "Reconnected to SCH-CTRL V2.0.0.1 on %2.";
    QTest::newRow("silent controller answers again")
        << Loss::kSilentController << false << "The controller on COM1 (%1) stopped answering."
        << "Reconnected to SCH-CTRL V2.0.0.1 on %2.";
    QTest::newRow("server accepts again")
        << Loss::kServerClosed << false << "The server %2 closed the connection."
        << "Reconnected to SCH-CTRL V2.0.0.1 on %2.";
  }
  // Goes through one loss in four steps: connect and read, break the connection, see that the wait
  // is announced and lasts, then bring the controller back with a changed record. The two switches
  // over loss must stay in step, as the second undoes what the first did.
  void aLostConnectionComesBackBySelf() {
    QFETCH(Loss, loss);
    QFETCH(bool, editWaiting);
    QFETCH(QString, lostText);
    QFETCH(QString, backText);
    Rig rig;
    auto sim = rig.around.StartController(1);
    QVERIFY(sim);
    // Record 2 gets another pattern before the return, so the final comparison can tell a fresh
    // read from the data kept since the first one.
    sim->SetRecord(2, SampleRecord(0b0000110));
    std::optional<Ser2netServer> server;
    uint16_t serverPort = 0;
    if (loss == Loss::kServerClosed) {
      if (FindSer2net().empty()) QSKIP("ser2net is not installed (Debian: ser2net)");
      server.emplace(rig.around.root(), sim->DevicePath(), "9600n81");
      QVERIFY(server->Ready());
      // Remembered because the server object is destroyed to cause the loss, and its successor has
      // to listen on the same port to be found again.
      serverPort = server->Raw().tcpPort;
    }
    // The lasting name must exist before the connection is made, as it is what ties COM1 now to
    // COM2 later.
    if (loss == Loss::kAdapterRenumbered) rig.NameAdapter(*sim);
    Form f;
    f.Find<QCheckBox>("reconnectBox")->click();
    const QString serverText =
        server ? QString::fromStdString(TargetText(server->Raw())) : QString();
    f.Connections()->setEditText(server ? serverText : QStringLiteral("COM1"));
    f.form.show();
    QVERIFY(f.ConnectAndRead());
    // Taken now, because the simulator may be replaced below and the new one can sit on another
    // device.
    const QString firstDevice = DeviceOf(*sim);
    if (editWaiting) {
      f.form.schedulePage(0)->panel(1)->findChild<QSpinBox*>(QStringLiteral("sendCount"))->stepUp();
      // The edit is still waiting for its timer, so the loss comes before it is written. Panel 1
      // counts from zero and is the entry the texts call #02.
      QVERIFY(f.form.schedulePage(0)->panel(1)->TimerActive(EntryPanel::kCountWriteTimer));
    }

    switch (loss) {
      case Loss::kPulledPort:
      // A renumbered adapter is lost just like a pulled port; the two differ only in where the
      // controller returns.
      case Loss::kAdapterRenumbered: sim->HangUp(); break;
      case Loss::kServerClosed: server.reset(); break;
      case Loss::kSilentController: {
        sim::Faults silent;
        // The device stays open and only the answers stop, so the loss has to be noticed by the
        // session's watch, set to 300 ms in the Rig.
        silent.silent = true;
        sim->SetFaults(silent);
        break;
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(Reconnecting(f), 10000);
    // The wait for a return may be announced before the old session has wound down, so the idle
    // state is polled for separately.
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    const QString lostPlace =
        serverText.isEmpty() ? QStringLiteral("COM1 (%1)").arg(firstDevice) : serverText;
    // What was lost stays said, with what happens next.
    const QString lost = QString(lostText)
                             .replace(QStringLiteral("%1"), firstDevice)
                             .replace(QStringLiteral("%2"), serverText);
    QCOMPARE(f.Status(),
             lost + QStringLiteral("\nReconnecting when ") + lostPlace +
                 QStringLiteral(" answers again (for up to 15 s; Connect/End stops it)."));
    QCOMPARE(f.form.statusColour(), kErrorColour);
    // Nothing comes back by itself while the port is away.
    QTest::qWait(400);
    // 400 ms is eight of the 50 ms checks and far below the 15 s limit, so the wait must neither
    // have ended nor given up.
    QVERIFY(Reconnecting(f));

    QString place;
    switch (loss) {
      case Loss::kPulledPort:
        // The old simulator is destroyed before the new one starts; a plain assignment would build
        // the new one while the old still held its place.
        sim.reset();
        sim = rig.around.StartController(1);
        QVERIFY(sim);
        sim->SetRecord(2, SampleRecord(0b1000001));
        place = QStringLiteral("COM1 (%1)").arg(DeviceOf(*sim));
        break;
      case Loss::kAdapterRenumbered:
        sim.reset();
        // Takes the lasting name away until the new controller is up with its record set.
        // NameAdapter then points the same name at the device behind COM2.
        fs::remove(rig.byId + "/usb-Maker_Bridge_A50285BI-if00-port0");
        sim = rig.around.StartController(2);
        QVERIFY(sim);
        sim->SetRecord(2, SampleRecord(0b1000001));
        rig.NameAdapter(*sim);
        place = QStringLiteral("COM2 (%1)").arg(DeviceOf(*sim));
        break;
      case Loss::kSilentController:
        // The record changes while the controller is still silent, so the first read after its
        // return already gets the new pattern.
        sim->SetRecord(2, SampleRecord(0b1000001));
        sim->SetFaults({});
        place = QStringLiteral("COM1 (%1)").arg(firstDevice);
        break;
      case Loss::kServerClosed:
        sim->SetRecord(2, SampleRecord(0b1000001));
        // The same port as before, or the address the form waits for would never accept again.
        server.emplace(rig.around.root(), sim->DevicePath(), "9600n81", serverPort);
        QVERIFY(server->Ready());
        place = serverText;
        break;
    }
    const QString back = QString(backText).replace(QStringLiteral("%2"), place);
    QTRY_COMPARE_WITH_TIMEOUT(f.Status(), back, 15000);
    QCOMPARE(f.session.state(), ConnectionSession::State::kConnected);
    QVERIFY(!Reconnecting(f));
    // A return that leaves an edit unwritten keeps the error colour, so that the loss is not
    // overlooked; otherwise the status is plain black.
    QCOMPARE(f.form.statusColour(), editWaiting ? kErrorColour : qRgb(0, 0, 0));
    // The pages show the controller again, read afresh.
    QVERIFY(f.form.schedulePage(0)->panel(1)->isEnabled());
    QVERIFY(std::ranges::equal(f.session.Record(2).bytes, SampleRecord(0b1000001).bytes));
  }

  // The controller really does come back on COM1 here, so staying idle is due to the box and not
  // to a missing port. One second is twenty of the 50 ms checks.
  void withTheBoxUntickedALostConnectionStaysLost() {
    Rig rig;
    auto sim = rig.around.StartController(1);
    QVERIFY(sim);
    Form f;
    QVERIFY(!f.Find<QCheckBox>("reconnectBox")->isChecked());  // off by default
    f.Connections()->setEditText(QStringLiteral("COM1"));
    QVERIFY(f.ConnectAndRead());
    sim->HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    const QString lost = f.Status();
    sim.reset();
    sim = rig.around.StartController(1);
    QTest::qWait(1000);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(f.Status(), lost);
    QVERIFY(!Reconnecting(f));
  }

  void theBoxIsRememberedLikeTheLanguage() {
    Rig rig;
    {
      // The inner scope destroys the first form, so the second can know of the tick only from the
      // stored setting. The setting is read while the first form is still open, which shows that
      // the click itself stores it.
      Form f;
      QVERIFY(!f.Find<QCheckBox>("reconnectBox")->isChecked());
      f.Find<QCheckBox>("reconnectBox")->click();
      QVERIFY(ReadReconnectSetting());
    }
    Form again;
    QVERIFY(again.Find<QCheckBox>("reconnectBox")->isChecked());
    QVERIFY(again.form.reconnector().automatic());
  }

  void anotherControllerIsKeptOnlyWhenTheUserSaysSo_data() {
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("refused") << false;
  }
  // The place stays the same and only the name differs, so the question must come from comparing
  // names. The replaced askYesNo answers for the user and keeps the text it was given.
  void anotherControllerIsKeptOnlyWhenTheUserSaysSo() {
    QFETCH(bool, keep);
    Rig rig;
    auto sim = rig.around.StartController(1);
    QVERIFY(sim);
    Form f;
    QVERIFY(ConnectTickedToCom1(f));
    QString asked;
    f.form.askYesNo = [&](const QString& text, const QString&, QMessageBox::StandardButton) {
      asked = text;
      return keep;
    };
    sim->HangUp();
    QTRY_VERIFY_WITH_TIMEOUT(Reconnecting(f), 10000);
    sim.reset();
    sim::Options other;
    other.name = "SITE-12";
    sim = rig.around.StartController(1, other);
    QVERIFY(sim);
    const QString place = QStringLiteral("COM1 (%1)").arg(DeviceOf(*sim));
    // The wait ends only once the question has been answered, so asked is filled by the time it is
    // compared.
    QTRY_VERIFY_WITH_TIMEOUT(!Reconnecting(f), 15000);
    QCOMPARE(asked, QStringLiteral("Another controller answered on COM1: SITE-12, where SCH-CTRL "
                                   "answered before.\n\nStay connected to it?"));
    if (keep) {
      QTRY_COMPARE_WITH_TIMEOUT(
          f.Status(),
          QStringLiteral("Reconnected to SITE-12 V2.0.0.1 on ") + place + QLatin1Char('.'), 10000);
      QCOMPARE(f.session.state(), ConnectionSession::State::kConnected);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
      QCOMPARE(f.Status(),
               QStringLiteral("Not connected to SITE-12 on COM1 (%1); reconnecting stopped.")
                   .arg(DeviceOf(*sim)));
      QCOMPARE(f.form.statusColour(), kErrorColour);
      // After a refusal the other controller is still there and answering; half a second shows
      // that the form does not try it again.
      QTest::qWait(500);
      QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    }
  }

  void itGivesUpAfterItsTimeAndSaysSo() {
    Rig rig;
    rig.around.sessionTiming.reconnectLimitMs = 1000;
    // The Rig's constructor has already applied 15 s, so the new limit needs a second Apply, and
    // before the Form is built. 1000 ms then reads "within 1 s".
    rig.around.Apply();
    auto sim = rig.around.StartController(1);
    QVERIFY(sim);
    Form f;
    QVERIFY(ConnectTickedToCom1(f));
    const QString device = DeviceOf(*sim);
    sim->HangUp();
    QTRY_VERIFY_WITH_TIMEOUT(Reconnecting(f), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!Reconnecting(f), 10000);
    // One arg call fills both places, as QString::arg replaces every occurrence of the
    // lowest-numbered marker.
    QCOMPARE(f.Status(), QStringLiteral("COM1 (%1) went away.\nCOM1 (%1) did not answer again "
                                        "within 1 s: not reconnected. Connect when it is back.")
                             .arg(device));
    QCOMPARE(f.form.statusColour(), kErrorColour);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
  }

  void theUserStopsTheWait_data() {
    QTest::addColumn<bool>("byUnticking");
    QTest::newRow("Connect/End") << false;
    QTest::newRow("the box unticked") << true;
  }
  // Both ways of stopping must end the wait at once, so the state is compared without polling, and
  // both leave the same status. The controller then returns, and the session has to stay idle all
  // the same.
  void theUserStopsTheWait() {
    QFETCH(bool, byUnticking);
    Rig rig;
    auto sim = rig.around.StartController(1);
    QVERIFY(sim);
    Form f;
    QVERIFY(ConnectTickedToCom1(f));
    sim->HangUp();
    QTRY_VERIFY_WITH_TIMEOUT(Reconnecting(f), 10000);
    if (byUnticking)
      f.Find<QCheckBox>("reconnectBox")->click();
    else
      f.Press("connectButton");
    QVERIFY(!Reconnecting(f));
    QCOMPARE(f.Status(), QStringLiteral("Reconnecting stopped."));
    sim.reset();
    sim = rig.around.StartController(1);
    QTest::qWait(800);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
  }

  // The box unticked: after an upload the program waits for the controller
  // all the same, and says which firmware it now runs.
  void aCompletedUploadIsFollowedByTheNewFirmwaresName() {
    Rig rig;
    sim::Options options;
    options.versionAfterUpload = std::array<uint8_t, 4>{3, 0, 0, 2};
    auto sim = rig.around.StartController(1, options);
    QVERIFY(sim);
    const std::string file = rig.around.root() + "/new.bin";
    const uint8_t image[] = {0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x01, 0x44, 0x59};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the page opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image), sizeof image);
    Form f;
    UpdatePage& page = *f.form.updatePage();
    // The file dialog, the upgrade question and the message box are replaced, as a modal dialog
    // would hold the test up with nobody to answer it.
    page.chooseFile = [&](const QString&, const QString&) { return QString::fromStdString(file); };
    page.askUpgrade = [](const QString&, const QString&) { return true; };
    std::vector<QString> shown;
    page.showMessage = [&](QMessageBox::Icon, const QString& text, const QString&) {
      shown.push_back(text);
    };
    f.Connections()->setEditText(QStringLiteral("COM1"));
    QVERIFY(f.ConnectAndRead());
    f.Pages()->setCurrentWidget(&page);
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("upgradeButton")),
                      Qt::LeftButton);
    // Active although the box was never ticked: a completed upload starts the wait on its own.
    QTRY_VERIFY_WITH_TIMEOUT(Reconnecting(f), 15000);
    QCOMPARE(f.Status(), QStringLiteral("The controller restarts into its new firmware.\n"
                                        "Reconnecting when COM1 (%1) answers again (for up to 15 "
                                        "s; Connect/End stops it).")
                             .arg(DeviceOf(*sim)));
    QTRY_COMPARE_WITH_TIMEOUT(
        f.Status(),
        QStringLiteral("The controller now runs SCH-CTRL V3.0.0.2 (on COM1 (%1)).")
            .arg(DeviceOf(*sim)),
        20000);
    QCOMPARE(f.session.state(), ConnectionSession::State::kConnected);
    // The reconnection reports through the status alone and adds no message box of its own.
    QCOMPARE(shown.size(), size_t{1});  // the upload's own word that it completed
  }
};

QTEST_MAIN(ReconnectTest)
#include "reconnect_test.moc"
