#pragma once

#include <QString>

// Per-user folders of the application. Neither function creates the folder.
class TApplicationUtils
{
public:
    // The user's roaming application-data folder + "Vilo" + separator.
    static QString GetHomePath();
    // GetHomePath() + "Data" + separator.
    static QString GetDataPath();
};
