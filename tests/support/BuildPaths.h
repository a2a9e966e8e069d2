#pragma once

// Where this build's folder and the sources it was made from lie. The tests name what they start
// or read by paths relative to these (LUMARET_PROGRAM, LUMARET_PROBE and the like are relative to
// the build folder), so no test file is compiled with a path of its checkout, and the compiler
// cache serves one checkout's objects to another.

#include <QString>

namespace lumaret::test {

QString buildPath(const QString& relative);
QString sourcePath(const QString& relative);

#ifdef LUMARET_PROGRAM
// The built program, for the test programs that start it (LUMARET_PROGRAM is defined for all of
// their files alike).
inline QString builtProgram()
{
    return buildPath(QStringLiteral(LUMARET_PROGRAM));
}
#endif

} // namespace lumaret::test
