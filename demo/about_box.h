// The About box: who made the component and which version this is.
#pragma once

#include <QDialog>

class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QPushButton* OKButton = nullptr;
};

extern TAboutBox* AboutBox;
