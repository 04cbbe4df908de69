#include "windows/About.h"

TAbout::TAbout(QWidget *AOwner)
    : QDialog(AOwner)
{
}
void TAbout::Execute(QWidget *) {}
void TAbout::Open() {}
QString TAbout::WebAddress() { return {}; }
void TAbout::LinkLabel1Click() {}
