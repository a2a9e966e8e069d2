#pragma once

#include <QByteArray>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lumaret::testing {

// A 20 ms frame of the given channel; `tag` marks it so a test can tell frames apart.
inline QByteArray frame(quint8 channel, int tag = 0, int bytes = 961)
{
    QByteArray f(bytes, char(tag & 0x7f));
    f[0] = char(channel);
    return f;
}

// The number a test wrote into a frame, after its channel byte.
inline qint32 numberOf(const QByteArray& frame)
{
    qint32 number;
    std::memcpy(&number, frame.constData() + 1, sizeof number);
    return number;
}

// Each side's unbroken runs of frames (first and last number of each), the microphone first.
using Runs = std::array<std::vector<std::pair<qint32, qint32>>, 2>;

// One side's runs with `number` added: it lengthens the last run when it follows on.
inline void addToRuns(std::vector<std::pair<qint32, qint32>>& runs, qint32 number)
{
    if (!runs.empty() && runs.back().second + 1 == number)
        runs.back().second = number;
    else
        runs.push_back({number, number});
}

// The runs as a failing test tells them.
inline std::string runsText(const Runs& runs)
{
    std::string text;
    for (int side : {0, 1}) {
        text += side ? "\ncustomer:" : "microphone:";
        for (const auto& [first, last] : runs[size_t(side)])
            text += " " + std::to_string(first) + "-" + std::to_string(last);
    }
    return text;
}

} // namespace lumaret::testing
