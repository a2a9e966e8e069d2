#pragma once

#include <QByteArray>

namespace lumaret::testing {

// A 20 ms frame of the given channel; `tag` marks it so a test can tell frames apart.
inline QByteArray frame(quint8 channel, int tag = 0, int bytes = 961)
{
    QByteArray f(bytes, char(tag & 0x7f));
    f[0] = char(channel);
    return f;
}

} // namespace lumaret::testing
