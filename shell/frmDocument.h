#pragma once

#include <QWidget>

class QTextBrowser;

// The help screen: the program folder's HelpFiles/help.index.htm.
class frmDocument : public QWidget
{
    Q_OBJECT

public:
    explicit frmDocument(QWidget *parent = nullptr);

    void Form_Load();

    QTextBrowser *WebBrowser1 = nullptr;

protected:
    bool event(QEvent *event) override;
};
