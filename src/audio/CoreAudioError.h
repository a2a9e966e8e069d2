#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <exception>

namespace lumaret {

// The one failure of a sound-server read or operation: what was attempted ("read 'prs#'",
// "create process tap", ...) and the status the server returned. Its text is the user-facing
// description: "Core Audio <operation> failed (<four characters> / <decimal status>)".
class CoreAudioError : public std::exception {
public:
    CoreAudioError(QString operation, qint32 status)
        : operation_(std::move(operation))
        , status_(status)
        , what_(description().toUtf8())
    {
    }

    const QString& operation() const { return operation_; }
    qint32 status() const { return status_; }

    QString description() const
    {
        return QStringLiteral("Core Audio ") + operation_ + QStringLiteral(" failed (") + fourCC(quint32(status_))
            + QStringLiteral(" / ") + QString::number(status_) + QLatin1Char(')');
    }
    const char* what() const noexcept override { return what_.constData(); }

    // A 32-bit code as its four bytes, most significant first, read as Mac OS Roman text.
    // Codes with a control byte (small status numbers, most sound-server errors) have no
    // readable form and are written as their decimal digits, so that no NUL or control
    // character reaches a log line or a message shown to the user.
    static QString fourCC(quint32 code)
    {
        QString text;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const quint8 byte = quint8(code >> shift);
            if (byte < 0x20 || byte == 0x7F)
                return QString::number(code);
            text.append(byte < 0x80 ? QChar(byte) : QChar(macRoman()[byte - 0x80]));
        }
        return text;
    }

private:
    static const std::array<char16_t, 128>& macRoman()
    {
        static const std::array<char16_t, 128> table{
            0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
            0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
            0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
            0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
            0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
            0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
            0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
            0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
        };
        return table;
    }

    QString operation_;
    qint32 status_;
    QByteArray what_;
};

} // namespace lumaret
