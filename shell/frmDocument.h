#pragma once

#include <QWidget>

class QTextBrowser;
class Screens;

// The help screen: the program folder's HelpFiles/help.index.htm.
class frmDocument : public QWidget
{
    Q_OBJECT

public:
    // `screens` is where this screen is the current one; it must outlive the screen.
    explicit frmDocument(Screens &screens, QWidget *parent = nullptr);

    void Form_Load();

    QTextBrowser *WebBrowser1 = nullptr;

protected:
    bool event(QEvent *event) override;

private:
    Screens &m_screens;
};
