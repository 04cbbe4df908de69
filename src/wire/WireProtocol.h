#pragma once

#include <QtGlobal>

// Constants of the wire protocol that client and server share (docs/protocol.md).
namespace WireProtocol {

inline constexpr char Name[] = "tikla-wire";
inline constexpr int Version = 1;

// Largest payload a frame may carry. A peer that announces more is broken or hostile: the
// connection is closed instead of buffering it. The server can lower or raise it.
inline constexpr qint64 DefaultMaxFrameSize = qint64(64) * 1024 * 1024;

// Length prefix of every frame: 4 bytes, big-endian.
inline constexpr int FrameHeaderSize = 4;

// Largest chunk a stream read may ask for; bigger requests are served in this size.
inline constexpr qint64 DefaultMaxChunkSize = qint64(1024) * 1024;

} // namespace WireProtocol
