// SPDX-License-Identifier: MIT
// The connection list on real widgets, against simulated controllers in the
// port directory: what it lists, how it follows ports plugged in and pulled
// out, that a refresh keeps the user's choice and leaves a list in use
// alone, that a listed port or server connects to that target alone, and
// that a server connected to is listed again after a restart.
#include "connection_list.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app_surroundings.h"
#include "controller_sim.h"
#include "form_driver.h"
#include "lang_texts.h"
#include "link_target.h"
#include "ser2net_server.h"

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

QStringList Listed(QComboBox* box) {
  QStringList texts;
  for (int row = 0; row < box->count(); ++row) texts << box->itemText(row);
  return texts;
}

// "COM4 — pts/7" for a simulator on COM4.
QString PortText(int com, const sim::ControllerSim& controller) {
  QString device = QString::fromStdString(controller.DevicePath());
  device.remove(0, QStringLiteral("/dev/").size());
  return QStringLiteral("COM%1").arg(com) + kDash + device;
}

int RowStartingWith(QComboBox* box, const QString& start) {
  for (int row = 0; row < box->count(); ++row)
    if (box->itemText(row).startsWith(start)) return row;
  return -1;
}

// The user picks the row in the open list.
void Choose(QComboBox* box, int row) {
  box->setCurrentIndex(row);
  emit box->activated(row);
}

sim::Options Named(const char* name) {
  sim::Options options;
  options.name = name;
  return options;
}

}  // namespace

class ConnectionListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTheProgramsFont(); }

  void theListShowsSerialThenThePortsPresent() {
    AppSurroundings around;
    auto com4 = around.StartController(4);
    auto com1 = around.StartController(1);
    QVERIFY(com1 && com4);
    Form f;
    QCOMPARE(Listed(f.Connections()),
             (QStringList{"SERIAL", PortText(1, *com1), PortText(4, *com4)}));
    QCOMPARE(f.Connections()->currentText(), QStringLiteral("SERIAL"));
    QCOMPARE(f.Connections()->toolTip(), QStringLiteral("SERIAL"));
  }

  void theListFollowsAPortPluggedInAndPulledOut() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    QCOMPARE(f.Connections()->count(), 2);
    auto com6 = around.StartController(6);
    QVERIFY(com6);
    // Within a second is what a person expects; the bound only catches a hang.
    QTRY_COMPARE_WITH_TIMEOUT(Listed(f.Connections()),
                              (QStringList{"SERIAL", PortText(1, *com1), PortText(6, *com6)}),
                              5000);
    com6.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Listed(f.Connections()), (QStringList{"SERIAL", PortText(1, *com1)}),
                              5000);
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);  // nothing connected by itself
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
  }

  // A port chosen, or text typed, stays what a connect asks while ports come
  // and go around it.
  void aRefreshKeepsTheUsersChoice() {
    AppSurroundings around;
    auto com4 = around.StartController(4, Named("FOURTH"));
    Form f;
    QComboBox* box = f.Connections();
    Choose(box, RowStartingWith(box, QStringLiteral("COM4 ")));
    const QString shown = box->currentText();
    auto com2 = around.StartController(2, Named("SECOND"));  // listed before it
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 3, 5000);
    QCOMPARE(box->currentIndex(), 2);
    QCOMPARE(box->currentText(), shown);
    f.Press("connectButton");
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_PROBE", {4})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QCOMPARE(f.session.ControllerName(), QStringLiteral("FOURTH"));
    f.Press("connectButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);

    // Typed by the user, half done: the text and the cursor stay.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("com"));
    com2.reset();
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 2, 5000);
    QCOMPARE(box->currentText(), QStringLiteral("com"));
    QCOMPARE(box->lineEdit()->cursorPosition(), 3);
    QTest::keyClicks(box->lineEdit(), QStringLiteral("4"));
    f.Press("connectButton");
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_PROBE", {4})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
  }

  // A chosen port that is pulled out stays chosen by its number: a connect
  // asks it and says what became of it, instead of searching.
  void aChosenPortPulledOutStaysChosenByNumber() {
    AppSurroundings around;
    auto com3 = around.StartController(3);
    Form f;
    QComboBox* box = f.Connections();
    Choose(box, 1);
    com3.reset();
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 1, 5000);
    QCOMPARE(box->currentText(), QStringLiteral("COM3"));
    f.Press("connectButton");
    QCOMPARE(f.session.state(), ConnectionSession::State::kIdle);
    QCOMPARE(f.session.directPort(), 3);
  }

  // Choosing a listed port asks that port alone, as typing its name does.
  void choosingAListedPortConnectsToThatPortAlone() {
    AppSurroundings around;
    auto com1 = around.StartController(1, Named("FIRST"));
    auto com2 = around.StartController(2, Named("SECOND"));
    Form f;
    Choose(f.Connections(), RowStartingWith(f.Connections(), QStringLiteral("COM2 ")));
    f.Press("connectButton");
    QCOMPARE(f.Status(), QString::fromStdString(FormatLangText("IDS_MSG_PORT_PROBE", {2})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QCOMPARE(f.session.ControllerName(), QStringLiteral("SECOND"));
    QCOMPARE(f.session.directPort(), 2);
    // Read through to the end, as after a typed port.
    QTRY_VERIFY_WITH_TIMEOUT(f.session.controllerClock().Known(), 10000);
    QCOMPARE(com1->BytesReceived().size(), size_t{0});
  }

  // While a connection holds the list, ports coming and going change
  // nothing in it; it catches up once the connection ends.
  void aListInUseIsLeftAloneUntilItIsFree() {
    AppSurroundings around;
    auto com1 = around.StartController(1);
    Form f;
    QComboBox* box = f.Connections();
    Choose(box, 1);
    const QString shown = box->currentText();
    QVERIFY(f.ConnectAndRead());
    QVERIFY(!box->isEnabled());
    auto com5 = around.StartController(5);
    QTest::qWait(1000);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), shown);
    f.Press("connectButton");
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 3, 5000);
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(com5->BytesReceived().size(), size_t{0});
  }

  // A long entry: the closed box shows it elided, the tooltip whole, and the
  // popup is wide enough for it.
  void aLongEntryIsElidedInTheBoxAndWholeInTheTooltipAndPopup() {
    AppSurroundings around;
    // A USB adapter in the test's sysfs, on a device this machine lacks.
    const std::string usb = around.root() + "/sys/devices/usb1/1-1";
    std::filesystem::create_directories(usb + "/1-1:1.0/ttyUSB29");
    std::ofstream(usb + "/idVendor") << "0403\n";
    std::ofstream(usb + "/manufacturer") << "Far Too Long A Manufacturer Name Incorporated\n";
    std::ofstream(usb + "/product") << "Sixteen Port Serial Adapter Deluxe\n";
    std::ofstream(usb + "/serial") << "SN0123456789\n";
    std::filesystem::create_directories(around.root() + "/sys/class/tty/ttyUSB29");
    std::filesystem::create_directory_symlink(usb + "/1-1:1.0/ttyUSB29",
                                              around.root() + "/sys/class/tty/ttyUSB29/device");
    Form f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QComboBox* box = f.Connections();
    const QString whole = QStringLiteral("COM62") + kDash + QStringLiteral("ttyUSB29") + kDash +
                          QStringLiteral(
                              "Far Too Long A Manufacturer Name Incorporated Sixteen "
                              "Port Serial Adapter Deluxe (SN0123456789)");
    QCOMPARE(Listed(box), (QStringList{"SERIAL", whole}));
    Choose(box, 1);
    QVERIFY2(box->currentText().size() < whole.size(), qPrintable(box->currentText()));
    QVERIFY(box->currentText().endsWith(QChar(0x2026)));
    QVERIFY(whole.startsWith(box->currentText().chopped(1)));
    QVERIFY(box->lineEdit()->fontMetrics().horizontalAdvance(box->currentText()) <=
            box->lineEdit()->width());
    QCOMPARE(box->toolTip(), whole);
    QVERIFY(box->view()->minimumWidth() > box->view()->fontMetrics().horizontalAdvance(whole));
    QVERIFY(box->view()->minimumWidth() > box->width());
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(box->view()->width() > box->view()->fontMetrics().horizontalAdvance(whole));
    box->hidePopup();
  }

  // A server connected to is remembered: after a restart it is listed, and
  // choosing it connects through it.
  void aServerConnectedToIsListedAfterARestart() {
    if (FindSer2net().empty()) QSKIP("ser2net is not installed (scripts/install-deps)");
    AppSurroundings around;
    auto com5 = around.StartController(5, Named("BEHIND-NET"));
    Ser2netServer server(around.root(), com5->DevicePath(), "9600n81");
    QVERIFY(server.Ready());
    const QString address = QString::fromStdString(TargetText(server.Raw()));
    const QString other = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    {
      Form f;
      f.Connections()->setEditText(other);  // nobody listens: not remembered
      f.Press("connectButton");
      QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
      f.Connections()->setEditText(address);
      f.Press("connectButton");
      QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
      f.Press("connectButton");
      QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kIdle, 10000);
    }
    Form f;
    QComboBox* box = f.Connections();
    QCOMPARE(Listed(box), (QStringList{"SERIAL", PortText(5, *com5), address}));
    Choose(box, 2);
    f.Press("connectButton");
    QCOMPARE(f.Status(),
             QString::fromStdString(FormatLangText("IDS_MSG_NET_PROBE", {address.toStdString()})));
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state(), ConnectionSession::State::kConnected, 10000);
    QCOMPARE(f.session.ControllerName(), QStringLiteral("BEHIND-NET"));
    QVERIFY(f.session.directTarget().IsNetwork());
  }
};

QTEST_MAIN(ConnectionListTest)
#include "connection_list_test.moc"
