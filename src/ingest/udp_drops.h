#pragma once

// The kernel's count of datagrams it dropped for one UDP socket because its
// receive buffer was full (the "drops" column of /proc/net/udp and udp6).

#include <QtGlobal>

// Drops of the socket behind descriptor fd since it was created; -1 when the
// count cannot be read (no /proc, descriptor not a UDP socket).
qint64 udpSocketDrops(qintptr fd);
