#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs a test's steps on a window as soon as it is shown. A modal window holds the test's
// own code until it closes, so the steps run from the window's event loop instead.
class TWhenShown : public QObject
{
public:
    TWhenShown(const QString &AObjectName, std::function<void(QWidget *)> ASteps)
        : FName(AObjectName)
        , FSteps(std::move(ASteps))
    {
        qApp->installEventFilter(this);
    }
    ~TWhenShown() override { qApp->removeEventFilter(this); }

    // How many times the window was shown.
    int Count() const { return FCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == FName
            && static_cast<QWidget *>(watched)->isWindow()) {
            ++FCount;
            QPointer<QWidget> window = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (window && FSteps)
                    FSteps(window);
            });
        }
        return false;
    }

private:
    QString FName;
    std::function<void(QWidget *)> FSteps;
    int FCount = 0;
};
