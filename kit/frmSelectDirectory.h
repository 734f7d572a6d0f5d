#pragma once

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The folder chooser of the export frame: the machine's drives (mounted volumes), the folder
// tree of the chosen one, and the chosen folder. Shown modally; OK hands the folder to the
// caller, Cancel changes nothing.
class frmSelectDirectory : public QDialog
{
    Q_OBJECT

public:
    explicit frmSelectDirectory(const QString &startFolder, QWidget *owner = nullptr);

    // Shows the chooser modally over `owner`; the chosen folder, empty when cancelled.
    static QString choose(QWidget *owner, const QString &title, const QString &startFolder);

    void Form_Load(const QString &startFolder);
    void Drive1_Change();
    void Dir1_Change();
    void cmdSelect_Click();
    void cmdCancel_Click();

    // The folder selected in Dir1, as a full path.
    QString selectedFolder() const;
    // Moves Dir1 to `folder` (in the tree of its drive).
    void selectFolder(const QString &folder);

    QComboBox *Drive1 = nullptr;
    QTreeView *Dir1 = nullptr;
    QLineEdit *txtLocation = nullptr;
    QPushButton *cmdSelect = nullptr;
    QPushButton *cmdCancel = nullptr;

private:
    void fillDrives();
    void showDrive(const QString &root);

    QFileSystemModel *m_folders = nullptr;
    QString m_drive;
};
