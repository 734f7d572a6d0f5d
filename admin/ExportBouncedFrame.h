#pragma once

#include "export/ExportController.h"

#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SpinButtons;

// The frame "Export Bounced" of the administration screen: which addresses go, whether they are
// deleted, and the medium with its settings. The export itself runs in ExportController; this
// frame holds the controls, switches them, and hands their values over.
class ExportBouncedFrame : public QGroupBox, public ExportFrame
{
    Q_OBJECT

public:
    // `screen` is disabled with the frame while an export runs; `host` is the program around it.
    ExportBouncedFrame(ExportHost &host, QWidget *screen, QWidget *parent = nullptr);

    void InitializeEmailRecurrenceDisplay();
    // The deferred export of the main window's shut-down timer.
    void ExportData();
    void SetLocation(const QString &path);

    void optExport_Click(int index);
    void UpDown1_Change();
    void DisplayEmailNumbersForRecurrence(qint16 rate);
    // Counts again what the selected option takes, after a check or an export changed the rows.
    void refreshCount();
    void optTextFile_Click();
    void optDatabase_Click();
    void optSelectDatabase_Click(int index);
    void optCreateSelect_Click(int index);
    void cmdSelectLocation_Click();
    void cmdSelectCreateAccess_Click();
    void cmdSelectDatabase_Click();
    void cmdConnect_Click();
    void cboTables_Click();
    void cboDriver_Click();
    void cmdSQLNext_Click();
    void cboSqlTable_Click();
    void cmdExport_Click();

    ExportController &controller() { return m_controller; }

    // ExportFrame
    ExportChoices exportChoices() const override;
    void setExportControlsEnabled(bool enabled) override;
    void focusLocationBox(LocationBox box) override;

    bool SqlConnected = false;

    QRadioButton *optExport[kExportOptions] = {};
    QLineEdit *txtRecurrnece = nullptr;
    SpinButtons *UpDown1 = nullptr;
    QLineEdit *txtTotalRecEmails = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *lblGreater = nullptr;
    QRadioButton *optDatabase = nullptr;
    QRadioButton *optTextFile = nullptr;
    QGroupBox *frameDatabase = nullptr;
    QRadioButton *optSelectDatabase[2] = {};
    // Text and CSV files.
    QGroupBox *frameTextFile = nullptr;
    QRadioButton *optTxtCsv[2] = {};
    QLineEdit *txtLocation = nullptr;
    QPushButton *cmdSelectLocation = nullptr;
    // A database file: a new one, or a table of an existing one.
    QGroupBox *frameAccess = nullptr;
    QRadioButton *optCreateSelect[2] = {};
    QGroupBox *frameCreateDatabase = nullptr;
    QLineEdit *txtLocationCreateAccess = nullptr;
    QPushButton *cmdSelectCreateAccess = nullptr;
    QGroupBox *frameSelectDatabase = nullptr;
    QLineEdit *txtDatabase = nullptr;
    QPushButton *cmdSelectDatabase = nullptr;
    QLineEdit *txtAccessPass = nullptr;
    QPushButton *cmdConnect = nullptr;
    QComboBox *cboTables = nullptr;
    QComboBox *cboFields = nullptr;
    // Server database.
    QGroupBox *frameSQL = nullptr;
    QGroupBox *frameSqlForConnection = nullptr;
    QComboBox *cboDriver = nullptr;
    QLineEdit *txtSqlServer = nullptr;
    QLineEdit *txtSqlUserName = nullptr;
    QLineEdit *txtSqlPassword = nullptr;
    QLineEdit *txtSqlDatabase = nullptr;
    QPushButton *cmdSQLNext = nullptr;
    QGroupBox *frameSqlAfterConnection = nullptr;
    QComboBox *cboSqlTable = nullptr;
    QComboBox *cboSqlField = nullptr;
    QPushButton *cmdExport = nullptr;

private:
    QWidget *buildChoiceRows();
    QWidget *buildMediumFrame();
    QGroupBox *buildTextFileFrame();
    QGroupBox *buildAccessFrame();
    QGroupBox *buildCreateDatabaseFrame();
    QGroupBox *buildSelectDatabaseFrame();
    QGroupBox *buildSqlFrame();
    QGroupBox *buildSqlForConnectionFrame();
    QGroupBox *buildSqlAfterConnectionFrame();
    void fillDriverList();
    void connectHandlers();
    // Index of the selected optExport; 0 when none is.
    int selectedOption() const;

    // Shows exactly `frame` of the three medium frames below "Medium" (none when null).
    void showMediumFrame(QGroupBox *frame);
    void chooseFolder();

    QWidget *m_screen = nullptr;
    ExportController m_controller;
};
