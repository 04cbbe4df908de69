/*
 * Provides TBaseForm, a dialog base whose state sits in a shared TState block made with the form,
 * and a lookup for the application's main window. Closing reads that state's atomic flag.
 */
#include "app/BaseForm.h"

#include <QApplication>
#include <QCloseEvent>

struct TBaseForm::TState
{
    std::atomic_bool Closing{false};
};

// Answers the first top-level widget named MainForm, or null when none is open. LoginView uses the
// result as its window's owner.
QWidget *ApplicationMainForm()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    }
    return nullptr;
}

TBaseForm::TBaseForm(QWidget *AOwner)
    : QDialog(AOwner)
    , FState(std::make_shared<TState>())
{
}

TBaseForm::~TBaseForm() = default;

void TBaseForm::RunInThread(TProc, TProc, TProc, TErrorProc, TProc, bool) {}
void TBaseForm::Queue(TProc) {}
void TBaseForm::Sync(TProc) {}
bool TBaseForm::Closing() const { return FState->Closing; }
void TBaseForm::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }
void TBaseForm::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
void TBaseForm::WorkerEnded() {}
