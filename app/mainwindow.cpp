#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "arriveddatagram.h"
#include "boundedintvalidator.h"
#include "broadcastinterfaces.h"
#include "devicecellitem.h"
#include "devicecolumns.h"
#include "deviceendpoint.h"
#include "devicetablelayout.h"
#include "factorydefaults.h"
#include "frameconstants.h"
#include "framekeysource.h"
#include "framelayout.h"
#include "ipv4validator.h"
#include "lineformat.h"
#include "moduleenums.h"
#include "parameterlimits.h"
#include "receivepath.h"
#include "senderaddress.h"
#include "windowtexts.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHostAddress>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QStatusBar>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTranslator>

namespace {

// The window hands the GUI thread back to the event loop after this much listing, so it stays responsive while a
// burst of replies is listed; what is left is taken on the next turn.
constexpr int ReceiveSliceMs = 20;
// The window's search: one request through every adapter, rounds ended once the burst is over, or by the round's
// limit when datagrams never stop coming. The window listens all the time, so a reply later than that is listed
// all the same.
SearchPlan windowSearchPlan(int roundLimitMs)
{
    SearchPlan plan;
    plan.durationMs = roundLimitMs;
    plan.quietMs = BurstSettleMs;
    return plan;
}

// The items a line-format box has of its own; an item past them stands for a value the module reported that none of
// them means.
constexpr int DataBitItems = 2; // "7", "8"
constexpr int ParityItems = 3; // "NONE", "ODD", "EVEN"
constexpr int StopBitItems = 2; // "1", "2"

constexpr char ChineseCatalogue[] = ":/qm/tr_zh.qm";
constexpr char EnglishCatalogue[] = ":/qm/tr_en.qm";

} // namespace

bool MainWindow::isChinese = false;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(width(), height());

    // Before the port is bound, so that no frame can arrive before the key is in place.
    installFrameKey();

    installValidators();
    setUpDeviceTable();
    bindDevicePort();

    setModuleCommandsEnabled(false);
    ui->pushButton_DeviceRestart->setVisible(false);

    // The stop-bit flag means 1.5 stop bits with 5 data bits and 2 with any other: after the user picks other data
    // bits, the three boxes show again what the line-format byte to be sent now means.
    connect(ui->comboBox_DataBit, QOverload<int>::of(&QComboBox::activated), this, [this] {
        DeviceRecord shown = currentDevice;
        readForm(shown);
        showLineFormat(lineFormatByte(shown));
    });

    // Opens the window in Chinese, and gives the form-backed fields of currentDevice their first values.
    on_pushButton_Yuyan_clicked();
}

MainWindow::~MainWindow()
{
    delete udpSocket;
    delete ui;
}

// The key comes from the environment, the settings file or the build; a key that is not 32 hexadecimal digits
// is never used, and then nothing is sent at all.
void MainWindow::installFrameKey()
{
    FrameKeyChoice key;
    frameKeyValid = installChosenFrameKey(std::nullopt, &key);
    frameKeyOrigin = key.origin;
    frameKeyProblem = key.problem;
}

// Shares port 1500 with other programs, as a second tool on the same machine needs it too.
void MainWindow::bindDevicePort()
{
    udpSocket = new DeviceEndpoint();
    devicePortBound = udpSocket->bind();
    connect(udpSocket, SIGNAL(datagramsArrived()), this, SLOT(SocketRecvData()));
    // A reply is listed whenever it comes, with or without a search.
    search = new ModuleSearch(*udpSocket, this);
    search->setListening(true);
    search->setSliceMs(ReceiveSliceMs);
    search->setReplyFrameHandler(
        [this](const DeviceRecord &reply, const QByteArray &plainFrame) { return takeReply(reply, plainFrame); });
    query = new ModuleQuery(*search, this);
    connect(search, &ModuleSearch::roundStarted, this, [this](int round) {
        if (!query->isAsking())
            emit searchRoundStarted(round);
    });
    connect(search, &ModuleSearch::finished, this, &MainWindow::searchEnded);
    connect(query, &ModuleQuery::finished, this, &MainWindow::moduleQueryFinished);
    // A burst is listed in slices, each with one insertion of rows, one layout and one repaint of the table.
    connect(search, &ModuleSearch::sliceTaken, this, [this] {
        insertListedRows();
        ui->tableWidget_DeviceList->setUpdatesEnabled(true);
    });
    connect(udpSocket, &DeviceEndpoint::sendFailed, this, [this](const QString &errorText) {
        actionStatus = [errorText] { return sendingFailedText(errorText, isChinese); };
        showStatus();
    });
}

void MainWindow::showStatus()
{
    QStringList parts;
    if (actionStatus) {
        parts << actionStatus();
    } else {
        if (searchStatus)
            parts << searchStatus();
        for (const StatusText &note : qAsConst(searchNotes))
            parts << note();
    }
    const QString text = parts.join(QLatin1Char(' '));
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
    // The bar shows what fits of one line; the whole text is always under the mouse.
    statusBar()->setToolTip(text);
}

// Problems that last (an unusable port, an invalid key), told in the current language.
void MainWindow::showPortStatus()
{
    QString text;
    if (!frameKeyValid)
        text = frameKeyInvalidText(frameKeyOrigin, frameKeyProblem, isChinese);
    else if (!devicePortBound)
        text = devicePortUnusableText(isChinese);
    if (text.isEmpty())
        return;
    statusBar()->showMessage(text);
    statusBar()->setToolTip(text);
}

void MainWindow::installValidators()
{
    ui->lineEdit_Lport->setValidator(new BoundedIntValidator(PortBottom, PortTop, ui->lineEdit_Lport));
    ui->lineEdit_Sport->setValidator(new BoundedIntValidator(PortBottom, PortTop, ui->lineEdit_Sport));
    ui->lineEdit_Baud->setValidator(new BoundedIntValidator(BaudBottom, BaudTop, ui->lineEdit_Baud));

    ui->lineEdit_Gaw->setValidator(new Ipv4Validator(ui->lineEdit_Gaw));
    ui->lineEdit_Lip->setValidator(new Ipv4Validator(ui->lineEdit_Lip));
    ui->lineEdit_Sip->setValidator(new Ipv4Validator(ui->lineEdit_Sip));
    ui->lineEdit_Subnet->setValidator(new Ipv4Validator(ui->lineEdit_Subnet));

    // A keystroke a validator refuses leaves the field as it was: the status bar says so, so that "10.1.1.300"
    // never silently becomes 10.1.1.30.
    const AcceptedRange ports {PortBottom, PortTop};
    const AcceptedRange bauds {BaudBottom, BaudTop};
    const struct {
        QLineEdit *edit;
        const QLabel *label;
        std::optional<AcceptedRange> range; // none for an address
    } fields[] = {
        {ui->lineEdit_Lport, ui->label_6, ports},         {ui->lineEdit_Sport, ui->label_8, ports},
        {ui->lineEdit_Baud, ui->label_4, bauds},          {ui->lineEdit_Gaw, ui->label_3, std::nullopt},
        {ui->lineEdit_Lip, ui->label, std::nullopt},      {ui->lineEdit_Sip, ui->label_7, std::nullopt},
        {ui->lineEdit_Subnet, ui->label_2, std::nullopt},
    };
    for (const auto &field : fields) {
        connect(field.edit, &QLineEdit::inputRejected, this, [this, field] {
            const QString kept = field.edit->text();
            actionStatus
                = [field, kept] { return refusedKeystrokeMessage(field.label->text(), field.range, kept, isChinese); };
            showStatus();
        });
    }
}

void MainWindow::setUpDeviceTable()
{
    QTableWidget *table = ui->tableWidget_DeviceList;
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // One stop in the window's Tab order; the arrow keys move within the table.
    table->setTabKeyNavigation(false);
    // However the highlighted row changes (click, arrow keys, Home/End, type-ahead), it is the selected module.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { loadRow(current.row()); });
    // Ctrl+click takes the highlight off the row: then no module is the target of "Configure".
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!ui->tableWidget_DeviceList->selectionModel()->hasSelection())
            unloadModule();
    });

    table->setRowCount(1);
    table->setColumnCount(DeviceColumnCount);

    const QStringList captions = deviceTableCaptions(false);
    for (int column = 0; column < DeviceColumnCount; ++column)
        table->setItem(CaptionRow, column, new QTableWidgetItem(captions.at(column)));
    for (int column = 0; column < DeviceColumnCount; ++column)
        table->item(CaptionRow, column)->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));

    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setVisible(false);
    layOutDeviceTable(table, captions);
    table->resizeRowsToContents();

    // The caption row can be neither selected nor clicked into the form, and reads as a header.
    for (int column = 0; column < DeviceColumnCount; ++column) {
        QTableWidgetItem *caption = table->item(CaptionRow, column);
        caption->setFlags(caption->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
}

void MainWindow::setModuleCommandsEnabled(bool enabled)
{
    ui->groupBox_Config->setEnabled(enabled);
    ui->pushButton_SaveConfigure->setEnabled(enabled);
    ui->pushButton_FactoryReset->setEnabled(enabled);
    ui->pushButton_DeviceRestart->setEnabled(enabled);
}

void MainWindow::addDeviceRow(const DeviceRecord &record)
{
    if (deviceList.add(record) == ModuleList::Sighting::New)
        insertListedRows();
    else if (const int index = deviceList.indexOf(record.macAddress); index >= 0)
        takeNewerValues(index, record);
}

void MainWindow::insertListedRows()
{
    QTableWidget *table = ui->tableWidget_DeviceList;
    const int first = table->rowCount();
    const int rows = deviceList.size() + CaptionRow + 1;
    if (rows <= first)
        return;
    // One insertion for all of them: the view handles each insertion on its own, whatever it holds.
    table->setRowCount(rows);
    for (int row = first; row < rows; ++row) {
        for (int column = 0; column < DeviceColumnCount; ++column)
            table->setItem(row, column, new DeviceCellItem(deviceList));
    }
}

void MainWindow::clearDeviceRows()
{
    // All device rows in one step: removing a hundred thousand rows one by one takes seconds.
    ui->tableWidget_DeviceList->setRowCount(CaptionRow + 1);
}

void MainWindow::updateDeviceRow(int row, const DeviceRecord &record)
{
    deviceList.replace(row - 1, record);
    if (row >= ui->tableWidget_DeviceList->rowCount())
        return; // not in the table yet: its cells will show the record when its row is inserted
    // New cells, so that the table hears of the change.
    for (int column = 0; column < DeviceColumnCount; ++column)
        ui->tableWidget_DeviceList->setItem(row, column, new DeviceCellItem(deviceList));
}

// Visits the widgets in the same order as fillForm.
void MainWindow::readForm(DeviceRecord &record) const
{
    const DeviceRecord formBase = record;
    record.baudRate = ui->lineEdit_Baud->text();
    record.dataBits = Module::DataBits(ui->comboBox_DataBit->currentIndex());
    record.gateway = ui->lineEdit_Gaw->text();
    record.localIp = ui->lineEdit_Lip->text();
    record.localPort = ui->lineEdit_Lport->text();
    record.workMode = Module::WorkMode(ui->comboBox_Mode->currentIndex());
    record.parity = Module::Parity(ui->comboBox_Parity->currentIndex());
    record.randomPort = ui->checkBox_Random->isChecked();
    record.remoteIp = ui->lineEdit_Sip->text();
    record.remotePort = ui->lineEdit_Sport->text();
    record.stopBits = Module::StopBits(ui->comboBox_StopBit->currentIndex());
    record.subnetMask = ui->lineEdit_Subnet->text();
    record.ipType = Module::IpType(ui->comboBox_IpType->currentIndex());
    record.modbusConvert = Module::ModbusConvert(ui->comboBox_ModbusConvt->currentIndex());
    // The three boxes as one byte, against the byte the record held: a box on the module's own item keeps its bits.
    if (ui->comboBox_DataBit->count() > DataBitItems || ui->comboBox_Parity->count() > ParityItems
        || ui->comboBox_StopBit->count() > StopBitItems)
        setLineFormatByte(record, formLineFormat(formBase));
}

// The order matters: the local port and the work mode run their rules before "Random" is set from the
// record, so the box ends as the record says; the IP type's rule then settles the address fields.
void MainWindow::fillForm(const DeviceRecord &record)
{
    ui->lineEdit_Baud->setText(record.baudRate);
    // Data bits, parity and stop bits at once, from the byte the module reported while the record still means it.
    showLineFormat(lineFormatByte(record));
    ui->lineEdit_Gaw->setText(record.gateway);
    ui->lineEdit_Lip->setText(record.localIp);
    ui->lineEdit_Lport->setText(record.localPort);
    ui->comboBox_Mode->setCurrentIndex(record.workMode);
    ui->checkBox_Random->setChecked(record.randomPort);
    ui->lineEdit_Sip->setText(record.remoteIp);
    ui->lineEdit_Sport->setText(record.remotePort);
    ui->lineEdit_Subnet->setText(record.subnetMask);
    ui->comboBox_IpType->setCurrentIndex(record.ipType);
    ui->comboBox_ModbusConvt->setCurrentIndex(record.modbusConvert);
}

// Each box shows its own item for the part of the byte it stands for, or, when none of its items means that part
// (5 or 6 data bits, mark or space parity, 1.5 stop bits), one more item with the module's value, marked as the
// module's: it is sent back as reported unless the user picks another item.
void MainWindow::showLineFormat(quint8 format)
{
    const auto show = [](QComboBox *box, int items, int index, const QString &ownValue) {
        while (box->count() > items)
            box->removeItem(items);
        if (ownValue.isEmpty()) {
            box->setCurrentIndex(index);
            box->setFont(QFont()); // as the form's
            box->setToolTip(QString());
            return;
        }
        const QString note = ownSettingNote(ownValue, isChinese);
        box->addItem(ownValue);
        box->setItemData(items, note, Qt::ToolTipRole);
        box->setCurrentIndex(items);
        QFont marked = box->font();
        marked.setItalic(true);
        box->setFont(marked);
        box->setToolTip(note);
    };
    const LineFormat line = describeLineFormat(format);
    show(ui->comboBox_DataBit, DataBitItems, line.dataBits.item, line.dataBits.ownValue);
    show(ui->comboBox_Parity, ParityItems, line.parity.item, line.parity.ownValue);
    show(ui->comboBox_StopBit, StopBitItems, line.stopBits.item, line.stopBits.ownValue);
}

// A box on its own item (index past the box's items) keeps the module's bits of its part.
quint8 MainWindow::formLineFormat(const DeviceRecord &record) const
{
    const auto chosen = [](const QComboBox *box, int items) {
        const int index = box->currentIndex();
        return index < items ? index : -1;
    };
    return applyLineFormatChoice(lineFormatByte(record), chosen(ui->comboBox_DataBit, DataBitItems),
                                 chosen(ui->comboBox_Parity, ParityItems), chosen(ui->comboBox_StopBit, StopBitItems));
}

// The values of no module: empty fields, the boxes as the form first shows them.
void MainWindow::clearForm()
{
    DeviceRecord blank;
    blank.workMode = Module::TcpClient;
    blank.dataBits = Module::EightDataBits;
    currentDevice = blank;
    fillForm(currentDevice);
}

// Switches every caption to the other language. The catalogue is installed only while the captions are
// set again. retranslateUi also resets combo boxes (the work mode to "TCP Client", and with older uic
// every box to its first item), so the form is saved before and restored after.
void MainWindow::on_pushButton_Yuyan_clicked()
{
    isChinese = !isChinese;
    QTranslator translator;
    readForm(currentDevice);

    if (translator.load(QString::fromLatin1(isChinese ? ChineseCatalogue : EnglishCatalogue))) {
        QCoreApplication::installTranslator(&translator);
        ui->retranslateUi(this);
        const QStringList captions = deviceTableCaptions(isChinese);
        for (int column = 0; column < DeviceColumnCount; ++column)
            ui->tableWidget_DeviceList->item(CaptionRow, column)->setData(Qt::DisplayRole, captions.at(column));
        // The new captions may need a smaller font to show whole at the window's fixed size.
        layOutDeviceTable(ui->tableWidget_DeviceList, captions);
        fitCaptionFonts(*ui);
    }

    fillForm(currentDevice);
    showStatus();
    showPortStatus();
}

void MainWindow::on_pushButton_SearchDevice_clicked()
{
    if (!frameKeyValid)
        return;
    // A module query still running is given up with the list it belongs to.
    query->cancel();
    clearDeviceRows();
    deviceList.clear();
    // Nothing can be configured until a module is selected again, and the form shows no module meanwhile.
    setModuleCommandsEnabled(false);
    clearForm();
    // What the last search and the last action said no longer holds.
    actionStatus = nullptr;
    searchStatus = nullptr;
    searchNotes.clear();
    macsNoted.clear();
    showStatus();
    search->start(searchPlan());
}

SearchPlan MainWindow::searchPlan() const
{
    return windowSearchPlan(searchRoundLimitMs);
}

void MainWindow::searchEnded()
{
    insertListedRows(); // the rows of a slice the end of the search cut short
    // Taken before a module query waiting for this search's end starts its own.
    const SearchOutcome outcome = search->outcome();
    if (query->searchEnded())
        return;
    searchStatus = [outcome] { return searchReportText(outcome, isChinese); };
    showStatus();
    emit searchFinished(outcome.rounds, outcome.lostReplies);
}

void MainWindow::moduleQueryFinished(const ModuleQuery::Result &result)
{
    const QString mac = result.asked.macAddress;
    if (result.purpose == ModuleQuery::Purpose::CurrentValues) {
        if (!result.answered) {
            const int waited = result.timeoutMs;
            const QString sendError = result.sendErrors.value(0);
            actionStatus = [mac, waited, sendError] {
                return sendError.isEmpty() ? noAnswerBeforeSendingText(mac, waited, isChinese)
                                           : sendingFailedText(sendError, isChinese);
            };
            showStatus();
            emit configureAbandoned();
            return;
        }
        // Unless the user has since picked another module.
        if (currentDevice.macAddress == mac)
            sendOverCurrentValues(result.reported);
        return;
    }

    const bool answered = result.answered;
    const QVector<FieldDifference> differences = result.differences;
    const int waited = result.timeoutMs;
    actionStatus = [this, mac, answered, differences, waited] {
        return readBackText(
            mac, answered, differences, waited, [this](const QString &key) { return fieldLabel(key); }, isChinese);
    };
    showStatus();
    // Field by field, what the module reports beside what it was sent: more than a status line holds.
    if (answered && !differences.isEmpty())
        QMessageBox::warning(this, messageTitle(MessageTitle::NotConfirmed, isChinese), actionStatus());
    emit readBackFinished();
}

// No restart request is defined for the modules; the button stays hidden.
void MainWindow::on_pushButton_DeviceRestart_clicked() { }

// Puts the factory parameters on the form only; they reach the module with the next "Configure".
// The order of the writes decides which form rules run on the way.
void MainWindow::on_pushButton_FactoryReset_clicked()
{
    const DeviceRecord defaults = factoryDefaultRecord();
    ui->comboBox_Mode->setCurrentIndex(defaults.workMode);
    ui->comboBox_IpType->setCurrentIndex(defaults.ipType);
    ui->lineEdit_Gaw->setText(defaults.gateway);
    ui->lineEdit_Subnet->setText(defaults.subnetMask);
    ui->lineEdit_Lip->setText(defaults.localIp);
    ui->lineEdit_Lport->setText(defaults.localPort);
    ui->checkBox_Random->setChecked(defaults.randomPort);
    ui->lineEdit_Sip->setText(defaults.remoteIp);
    ui->lineEdit_Sport->setText(defaults.remotePort);
    ui->lineEdit_Baud->setText(defaults.baudRate);
    ui->comboBox_DataBit->setCurrentIndex(defaults.dataBits);
    ui->comboBox_Parity->setCurrentIndex(defaults.parity);
    ui->comboBox_StopBit->setCurrentIndex(defaults.stopBits);
    ui->lineEdit_Gaw->setEnabled(true);
    ui->lineEdit_Lip->setEnabled(true);
    ui->lineEdit_Subnet->setEnabled(true);
    ui->lineEdit_Sip->setEnabled(true);
    ui->lineEdit_Sport->setEnabled(true);
    ui->comboBox_ModbusConvt->setCurrentIndex(defaults.modbusConvert);
    // The module's own line-format byte no longer applies: the defaults reach it as 8N1.
    currentDevice.reportedLineFormat = -1;
    formFilledByReset = true;
}

// Sends the form to the highlighted module once its current values are known, then reads back what the module
// reports. Values the rule book refuses are refused before the module is asked anything.
void MainWindow::on_pushButton_SaveConfigure_clicked()
{
    readForm(currentDevice);
    if (!frameKeyValid
        || !acceptedBySendRules(
            buildConfigFrame(currentDevice, timeSeededFiller(), editedFields(currentDevice)).refusal))
        return;
    pendingSend = currentDevice;
    const int index = deviceList.indexOf(currentDevice.macAddress);
    if (heardSinceLoaded && index >= 0) {
        sendOverCurrentValues(deviceList.at(index));
        return;
    }
    const QString mac = currentDevice.macAddress;
    actionStatus = [mac] { return askingForValuesText(mac, isChinese); };
    showStatus();
    query->start(ModuleQuery::Purpose::CurrentValues, currentDevice, searchPlan());
}

void MainWindow::sendOverCurrentValues(const DeviceRecord &current)
{
    const QVector<FieldDifference> changes = changedElsewhere(loadedDevice, pendingSend, current);
    const QString mac = pendingSend.macAddress;
    if (!changes.isEmpty() && !formFilledByReset) {
        const QString question = changedElsewhereQuestion(
            mac, changes, [this](const QString &key) { return fieldLabel(key); }, isChinese);
        const bool send = QMessageBox::question(this, messageTitle(MessageTitle::ChangedElsewhere, isChinese), question,
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
        if (!send) {
            actionStatus = [mac] { return changedElsewhereNothingSentText(mac, isChinese); };
            showStatus();
            emit configureAbandoned();
            return;
        }
    }
    if (!sendConfigFrame(pendingSend))
        return;

    // From the moment the frame is sent, the module's row keeps what was sent until the module answers.
    DeviceRecord sent = pendingSend;
    setLineFormatByte(sent, lineFormatByte(sent)); // what the module has now, as far as the window knows
    currentDevice = sent;
    loadedDevice = sent;
    formFilledByReset = false;
    heardSinceLoaded = false;
    const int index = deviceList.indexOf(mac);
    if (index >= 0)
        updateDeviceRow(index + CaptionRow + 1, sent);
    actionStatus = [mac] { return sentWaitingText(mac, isChinese); };
    showStatus();
    query->start(ModuleQuery::Purpose::ReadBack, sent, searchPlan());
}

bool MainWindow::acceptedBySendRules(const SendRefusal &refusal)
{
    if (refusal.rule == SendRule::NoTarget)
        return false;
    if (refusal.refused()) {
        QMessageBox::warning(this, messageTitle(MessageTitle::Error, isChinese),
                             sendRefusalMessage(formFieldName(refusal.field), refusal, isChinese));
        return false;
    }
    return true;
}

// Broadcasts the record's parameters to the module whose MAC it carries. Nothing is sent without a
// selected module, nor when a field is incomplete: a module would take a missing part as 0.
bool MainWindow::sendConfigFrame(DeviceRecord record)
{
    if (!frameKeyValid)
        return false;
    if (needsLineFormatNotice(record)) {
        if (isChinese)
            QMessageBox::information(this, QStringLiteral("错误"), QStringLiteral("不支持无校验，7数据位"),
                                     QMessageBox::Ok, QMessageBox::NoButton);
        else
            QMessageBox::information(this, QStringLiteral("Error"),
                                     QStringLiteral("Does not support no parity, 7 data bits"), QMessageBox::Ok,
                                     QMessageBox::NoButton);
    }

    const ConfigFrame frame = buildConfigFrame(record, timeSeededFiller(), editedFields(record));
    if (!acceptedBySendRules(frame.refusal))
        return false;
    if (!confirmAddressClash(record))
        return false;

    // Through the adapter the module answered on, which may not be the one of the default route.
    udpSocket->sendBroadcast(frame.bytes, record.interfaceIndex);
    return true;
}

// A new static address that another listed module or an adapter of this computer already has is sent only when
// the user says so.
bool MainWindow::confirmAddressClash(const DeviceRecord &record)
{
    QList<AddressHolder> holders = adapterAddressHolders(broadcastInterfaces());
    for (const DeviceRecord &listed : deviceList)
        holders.append({listed.localIp, listed.macAddress, listed.deviceName});
    // Against what the module reported: after "Factory Reset" too, a module keeping its own address takes none.
    const std::optional<AddressHolder> clash = findAddressClash(loadedDevice, record, holders);
    if (!clash)
        return true;
    return QMessageBox::question(this, messageTitle(MessageTitle::AddressInUse, isChinese),
                                 addressClashQuestion(record.localIp, *clash, record.macAddress, isChinese),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// Only what the user typed or chose is checked; a reported value nobody touched, greyed out or not, goes back as
// it came. The texts are compared as the row click left them on the form.
EditedFields MainWindow::editedFields(const DeviceRecord &record) const
{
    if (formFilledByReset)
        return AllFieldsEdited;
    return fieldsChangedFrom(loadedDevice, record);
}

QString MainWindow::formFieldName(ConfigField field) const
{
    switch (field) {
    case ConfigField::LocalIp:
        return ui->label->text();
    case ConfigField::SubnetMask:
        return ui->label_2->text();
    case ConfigField::Gateway:
        return ui->label_3->text();
    case ConfigField::LocalPort:
        return ui->label_6->text();
    case ConfigField::RemoteIp:
        return ui->label_7->text();
    case ConfigField::RemotePort:
        return ui->label_8->text();
    case ConfigField::BaudRate:
        return ui->label_4->text();
    case ConfigField::Target:
    case ConfigField::None:
        break;
    }
    return QString();
}

QString MainWindow::fieldLabel(const QString &key) const
{
    const QHash<QString, const QLabel *> labels = {
        {QStringLiteral("mode"), ui->label_Mode},
        {QStringLiteral("ip-type"), ui->label_9},
        {QStringLiteral("ip"), ui->label},
        {QStringLiteral("mask"), ui->label_2},
        {QStringLiteral("gateway"), ui->label_3},
        {QStringLiteral("modbus"), ui->label_10},
        {QStringLiteral("local-port"), ui->label_6},
        {QStringLiteral("remote-ip"), ui->label_7},
        {QStringLiteral("remote-port"), ui->label_8},
        {QStringLiteral("baud"), ui->label_4},
        {QStringLiteral("parity"), ui->label_5},
        {QStringLiteral("data-bits"), ui->label_5},
        {QStringLiteral("stop-bits"), ui->label_5},
        {LineFormatDifferenceKey, ui->label_5},
    };
    if (const QLabel *label = labels.value(key))
        return label->text();
    if (key == QLatin1String("name"))
        return deviceTableCaptions(isChinese).at(1);
    return key;
}

// A module with a DHCP address keeps its static address fields, greyed out; they are still sent.
void MainWindow::on_comboBox_IpType_currentIndexChanged(int index)
{
    if (index != Module::Dhcp && index != Module::StaticIp)
        return; // -1 while the box is emptied
    const bool editable = index == Module::StaticIp;
    ui->lineEdit_Gaw->setEnabled(editable);
    ui->lineEdit_Lip->setEnabled(editable);
    ui->lineEdit_Subnet->setEnabled(editable);
}

// Servers take no remote address; only a TCP client may use a random local port.
void MainWindow::on_comboBox_Mode_currentIndexChanged(int index)
{
    switch (index) {
    case Module::Udp:
    case Module::TcpClient:
        ui->lineEdit_Sip->setEnabled(true);
        ui->lineEdit_Sport->setEnabled(true);
        break;
    case Module::UdpServer:
    case Module::TcpServer:
        ui->lineEdit_Sip->setEnabled(false);
        ui->lineEdit_Sport->setEnabled(false);
        break;
    default:
        return; // -1 while the box is emptied
    }

    if (index == Module::TcpClient) {
        ui->checkBox_Random->setEnabled(true);
    } else {
        ui->checkBox_Random->setEnabled(false);
        ui->checkBox_Random->setChecked(false);
    }
}

// A random local port travels as port 0.
void MainWindow::on_checkBox_Random_clicked()
{
    if (ui->checkBox_Random->isChecked())
        ui->lineEdit_Lport->setText(QStringLiteral("0"));
}

void MainWindow::on_lineEdit_Lport_textChanged(const QString &arg1)
{
    if (arg1.toInt(nullptr, 10) > 0)
        ui->checkBox_Random->setChecked(false);
}

// Takes the datagrams heard on port 1500 since the last call, in order of arrival: the tool's own request and
// configuration frames come back here too, besides the modules' replies. The search lists them in slices, each with
// one layout and one repaint of the table, so the window keeps answering meanwhile.
void MainWindow::SocketRecvData()
{
    search->takeArrived();
}

void MainWindow::receiveDatagram(const ArrivedDatagram &arrived, const Verdict &verdict)
{
    search->take(arrived, verdict);
    insertListedRows();
}

DeviceRecord MainWindow::formRecord() const
{
    DeviceRecord record = currentDevice;
    readForm(record);
    return record;
}

void MainWindow::parseDeviceReply(QByteArray frame, QString sourceIp, int interfaceIndex)
{
    takeReply(decodeModuleReply(frame, sourceIp, interfaceIndex), frame);
    insertListedRows();
}

bool MainWindow::takeReply(const DeviceRecord &record, const QByteArray &plainFrame)
{
    QTableWidget *table = ui->tableWidget_DeviceList;
    if (table->updatesEnabled())
        table->setUpdatesEnabled(false); // until the slice is listed

    QString firstSource;
    // Listed from the frame as it came, not laid out again from the record.
    ModuleList::Sighting sighting = deviceList.add(record, plainFrame, &firstSource);
    // The module asked for answers from wherever it now answers (a new address after "Configure", say).
    if (sighting == ModuleList::Sighting::OtherSource && query->isAsking() && record.macAddress == query->macAddress())
        sighting = ModuleList::Sighting::Repeated;
    switch (sighting) {
    case ModuleList::Sighting::New:
        break; // its row comes with the rest of the slice (insertListedRows)
    case ModuleList::Sighting::Repeated:
        takeNewerValues(deviceList.indexOf(record.macAddress), record);
        break;
    case ModuleList::Sighting::OtherSource: {
        // The first reply after a search decides how a module is listed; a second module claiming the same MAC
        // is pointed out, since a configuration addressed to it would change both.
        const QString key = record.macAddress + QLatin1Char('/') + record.sourceIp;
        if (!macsNoted.contains(key)) {
            macsNoted.insert(key);
            const QString mac = record.macAddress;
            const QString second = record.sourceIp;
            searchNotes << [mac, firstSource, second] { return sharedMacNote(mac, firstSource, second, isChinese); };
        }
        // The note comes before what the last action said: it concerns the target of "Configure".
        actionStatus = nullptr;
        showStatus();
        break;
    }
    case ModuleList::Sighting::Full: {
        if (!macsNoted.contains(QString())) {
            macsNoted.insert(QString()); // the one note that the list is full
            const int capacity = deviceList.capacity();
            searchNotes << [capacity] { return listFullNote(capacity, isChinese); };
        }
        actionStatus = nullptr;
        showStatus();
        break;
    }
    }
    return query->take(record);
}

void MainWindow::takeNewerValues(int index, const DeviceRecord &record)
{
    if (record.macAddress == currentDevice.macAddress)
        heardSinceLoaded = true;
    if (deviceList.at(index) == record)
        return;
    updateDeviceRow(index + CaptionRow + 1, record);
    if (record.macAddress != currentDevice.macAddress || formFilledByReset)
        return;
    // The form follows, unless the user has changed it since it was loaded.
    DeviceRecord shown = currentDevice;
    readForm(shown);
    if (shown != loadedDevice)
        return;
    currentDevice = record;
    fillForm(currentDevice);
    loadedDevice = currentDevice;
    readForm(loadedDevice);
}

void MainWindow::loadRow(int row)
{
    if (row <= CaptionRow || row > deviceList.size())
        return;
    // A module asked for its values before "Configure" is no longer the target.
    if (query->isActive() && query->purpose() == ModuleQuery::Purpose::CurrentValues)
        query->cancel();
    currentDevice = deviceList.at(row - CaptionRow - 1);
    fillForm(currentDevice);
    loadedDevice = currentDevice;
    readForm(loadedDevice);
    formFilledByReset = false;
    heardSinceLoaded = false;
    setModuleCommandsEnabled(true);
    const QString mac = currentDevice.macAddress;
    const QString address = currentDevice.sourceIp;
    actionStatus = [mac, address] { return selectedText(mac, address, isChinese); };
    showStatus();
}

void MainWindow::unloadModule()
{
    if (query->isActive() && query->purpose() == ModuleQuery::Purpose::CurrentValues)
        query->cancel();
    setModuleCommandsEnabled(false);
    clearForm();
    loadedDevice = currentDevice;
    formFilledByReset = false;
    heardSinceLoaded = false;
    actionStatus = nullptr;
    showStatus();
}

// A click on the row already highlighted loads it again: the form shows the module's record as it now stands. A
// Ctrl+click that took the highlight off has emptied the form instead.
void MainWindow::on_tableWidget_DeviceList_clicked(const QModelIndex &index)
{
    if (ui->tableWidget_DeviceList->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        loadRow(index.row());
}
