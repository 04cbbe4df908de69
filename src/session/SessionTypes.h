#pragma once

// State of the session's connection, read through TDBModule::ConnectionStatus().
enum TConnectionStatus {
    csNoConnection,
    csDisconnected,
    csConnecting,
    csConnected,
    csDisconnecting,
};
