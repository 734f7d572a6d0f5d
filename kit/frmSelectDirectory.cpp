/*
 * A modal folder chooser made of a drive list, a folder tree and a read-only path box. The drive
 * list comes from the mounted volumes. Choosing a drive roots a QFileSystemModel at it, and the
 * tree's current item names the chosen folder, which Dir1_Change copies into the path box. m_drive
 * holds the drive the tree shows, so a failed drive change can go back to it. choose runs the
 * dialog and returns the folder only when it is accepted.
 */
#include "kit/frmSelectDirectory.h"

#include "kit/FormWidgets.h"
#include "data/MessageSeam.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

#include <cerrno>
#include <dirent.h>
#include <system_error>

namespace {

// The drives of this machine: the root and every mounted volume that can be read.
QStringList mountedDrives()
{
    QStringList drives{QDir::rootPath()};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !drives.contains(volume.rootPath()))
            drives << volume.rootPath();
    // The root stays first; only the other volumes are sorted by path.
    std::sort(drives.begin() + 1, drives.end());
    return drives;
}

// The volume `folder` lies on, as listed among the drives.
QString driveOf(const QString &folder, const QStringList &drives)
{
    QString best = QDir::rootPath();
    for (const QString &drive : drives) {
        const QString prefix = drive.endsWith(QLatin1Char('/')) ? drive : drive + QLatin1Char('/');
        // The longest matching drive wins, so "/media/usb/docs" goes to "/media/usb" rather than
        // "/". Matching on the prefix with its slash keeps "/media/usb2" from matching
        // "/media/usb".
        if ((folder == drive || folder.startsWith(prefix)) && drive.size() > best.size())
            best = drive;
    }
    return best;
}

// Empty when the folder can be listed, else the system's description of why not.
QString unreadableBecause(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return QString::fromStdString(std::generic_category().message(errno));
    ::closedir(dir);
    return QString();
}

} // namespace

frmSelectDirectory::frmSelectDirectory(const QString &startFolder, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmSelectDirectory"));
    setWindowTitle(QStringLiteral("Select a Directory"));
    setModal(true);

    Drive1 = named(new QComboBox, "Drive1");
    m_folders = new QFileSystemModel(this);
    // Only folders are listed, hidden ones included, without the "." and ".." entries.
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_folders->setReadOnly(true);
    Dir1 = named(new QTreeView, "Dir1");
    Dir1->setModel(m_folders);
    // The model's columns after the name are hidden, so the tree shows names only.
    for (int column = 1; column < m_folders->columnCount(); ++column)
        Dir1->hideColumn(column);
    Dir1->header()->hide();
    txtLocation = infoBox("txtLocation");
    cmdSelect = named(new QPushButton(QStringLiteral("OK")), "cmdSelect");
    cmdSelect->setDefault(true);
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel")), "cmdCancel");

    auto *layout = new QGridLayout(this);
    layout->addWidget(named(new QLabel(QStringLiteral("Drive:")), "lblDrive"), 0, 0);
    layout->addWidget(Drive1, 0, 1);
    layout->addWidget(named(new QLabel(QStringLiteral("Folder:")), "lblFolder"), 1, 0, Qt::AlignTop);
    layout->addWidget(Dir1, 1, 1);
    layout->addWidget(txtLocation, 2, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSelect);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    resize(420, 360);

    // Loading comes before the signals are connected, so the first selection does not pass through
    // the change handlers.
    Form_Load(startFolder);
    connect(Drive1, &QComboBox::activated, this, &frmSelectDirectory::Drive1_Change);
    connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this, &frmSelectDirectory::Dir1_Change);
    connect(cmdSelect, &QPushButton::clicked, this, &frmSelectDirectory::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSelectDirectory::cmdCancel_Click);
}

QString frmSelectDirectory::choose(QWidget *owner, const QString &title, const QString &startFolder)
{
    frmSelectDirectory chooser(startFolder, owner);
    if (!title.isEmpty())
        chooser.setWindowTitle(title);
    // Anything but acceptance, Escape included, gives an empty string.
    return chooser.exec() == QDialog::Accepted ? chooser.selectedFolder() : QString();
}

void frmSelectDirectory::Form_Load(const QString &startFolder)
{
    fillDrives();
    // An empty start uses the working folder; a relative one is made absolute against it.
    const QString start = QDir(startFolder.isEmpty() ? QDir::currentPath() : startFolder).absolutePath();
    selectFolder(start);
}

void frmSelectDirectory::fillDrives()
{
    // The blocker keeps the list's signals quiet while it is emptied and filled.
    const QSignalBlocker quiet(Drive1);
    Drive1->clear();
    Drive1->addItems(mountedDrives());
}

void frmSelectDirectory::selectFolder(const QString &folder)
{
    const QString drive = driveOf(folder, comboEntries(Drive1));
    {
        const QSignalBlocker quiet(Drive1);
        Drive1->setCurrentText(drive);
    }
    showDrive(drive);
    // A folder the model cannot find gives an invalid index and leaves the current item as it was.
    const QModelIndex index = m_folders->index(folder);
    if (index.isValid()) {
        Dir1->setCurrentIndex(index);
        Dir1->scrollTo(index);
    }
    // Called directly because at load time the tree's signal is not connected yet.
    Dir1_Change();
}

void frmSelectDirectory::showDrive(const QString &root)
{
    m_drive = root;
    Dir1->setRootIndex(m_folders->setRootPath(root));
}

void frmSelectDirectory::Drive1_Change()
{
    const QString drive = Drive1->currentText();
    const QString why = unreadableBecause(drive);
    // For an unreadable drive, the system's reason is shown, the list is refilled and set back to
    // the drive the tree still shows.
    if (!why.isEmpty()) {
        msgPlain(why);
        fillDrives();
        const QSignalBlocker quiet(Drive1);
        Drive1->setCurrentText(m_drive);
        return;
    }
    showDrive(drive);
    // The drive itself becomes the current item, so the path box shows its root until a folder is
    // picked.
    Dir1->setCurrentIndex(m_folders->index(drive));
    Dir1_Change();
}

void frmSelectDirectory::Dir1_Change()
{
    txtLocation->setText(QDir::toNativeSeparators(selectedFolder()));
}

QString frmSelectDirectory::selectedFolder() const
{
    const QModelIndex current = Dir1->currentIndex();
    // Without a current item the shown drive is the answer, and driveOf gives at least the root.
    return current.isValid() ? m_folders->filePath(current) : m_drive;
}

void frmSelectDirectory::cmdSelect_Click()
{
    accept();
}

void frmSelectDirectory::cmdCancel_Click()
{
    reject();
}
