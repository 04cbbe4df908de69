#include <QTest>
class TWireTest : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TWireTest)
#include "tst_wire.moc"
