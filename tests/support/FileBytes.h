#pragma once

// Reading and writing a whole file in tests, where the bytes themselves are what is checked.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace lumaret::testing {

// The file's bytes, or none when it cannot be opened.
inline QByteArray readWholeFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's bytes; a file that cannot be opened fails the test.
inline void writeWholeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace lumaret::testing
