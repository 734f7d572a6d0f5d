#pragma once

#include "data/ArchiveStore.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <QWidget>

class QAction;
class QChartView;
class QComboBox;
class QLabel;
class QMenu;
class QStackedWidget;

// A window of its own with the trends of one account's archive: the addresses bounced per day
// or week stacked by class, and the domains with the most hard bounces. It reads the archive
// once when loaded, so the account database may be closed or switched afterwards.
class frmTrends : public QWidget
{
    Q_OBJECT

public:
    explicit frmTrends(const QString &accountName, QWidget *parent = nullptr);

    // Reads the archive of `db` (again, when the window shows it already); false (after the
    // error box) when it could not be read.
    bool Form_Load(const QSqlDatabase &db);
    const QString &accountName() const { return m_accountName; }

    // The period box changed: the bounce chart is drawn again per day or per week.
    void cboPeriod_Click();
    ArchiveStore::Period shownPeriod() const;

    // The chart's context menu at `pos` (the view's coordinates); deletes itself when closed.
    QMenu *chart_ContextMenu(QChartView *view, const QPoint &pos);
    // Asks where to save `view`'s picture and writes it as PNG; a failure says why.
    void SaveChartPicture(QChartView *view);

    QComboBox *cboPeriod = nullptr;
    QLabel *lblSpan = nullptr;
    QChartView *chartBounces = nullptr;
    QChartView *chartDomains = nullptr;
    // Instead of the charts while the archive holds no bounce.
    QLabel *lblNoBounces = nullptr;
    // Instead of the domain chart while no bounce was hard.
    QLabel *lblNoHardBounces = nullptr;
    QAction *mnuSavePicture = nullptr;

private:
    QWidget *buildChartsPage();
    void drawBounces();
    void drawDomains();

    QString m_accountName;
    ArchiveStore::ReceivedSpan m_span;
    QVector<ArchivePeriodCount> m_days;
    QVector<ArchivePeriodCount> m_weeks;
    QVector<ArchiveDomainCount> m_domains;
    QStackedWidget *m_pages = nullptr;
    QStackedWidget *m_domainPages = nullptr;
    // The view the context menu was opened on, for mnuSavePicture.
    QChartView *m_menuView = nullptr;
};
