#pragma once

#include <QWidget>

class QLabel;

// The small "Status" window shown while the program waits for something.
class frmDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit frmDisplay(QWidget *parent = nullptr);

    QLabel *lblMessage = nullptr;
};
