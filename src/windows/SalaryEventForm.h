#pragma once

#include "toolkit/BaseForm.h"

class TSalaryEventFrame;

// "Lisää palkkatapahtuma": books one salary event for the session's person at the server's
// time. An amount the kind refuses is shown and the window stays open with its input; so does
// a booking the server did not take (the session has told why).
class TSalaryEventForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TSalaryEventForm(QWidget *AOwner = nullptr);

    // Shows the window modally without owner; it frees itself when closed. Answers whether an
    // event was booked.
    static bool Execute();

    TSalaryEventFrame *SalaryEventFrame1 = nullptr;

private:
    void Save();
};
