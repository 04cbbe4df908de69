#pragma once

#include <QMainWindow>

// The main window "Tikla Etäleimaus". For now it carries the frame that start-up needs:
// the title, and restoring itself when a second copy of the program is started.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);

    // Brings the window to the front, restoring it when minimised or hidden.
    void RestoreFromRestart();

    static QString ProgramTitle();
};
