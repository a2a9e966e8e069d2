#pragma once

// Lists read from outside keep at most a bound of items: past it the rest is dropped with one
// log line, and the program goes on with what it kept.

#include <QString>

#include <cstddef>
#include <vector>

namespace lumaret {

// Writes "<where>: <sent> <what> sent, kept <kept>, dropped <sent - kept>".
void logListCut(const QString& where, const QString& what, std::size_t sent, std::size_t kept);

// Keeps the first `limit` items of `list`, in their order; when there were more, logs the cut
// once. Returns how many were dropped.
template <class T>
std::size_t keepFirst(std::vector<T>& list, std::size_t limit, const QString& where, const QString& what)
{
    if (list.size() <= limit)
        return 0;
    const std::size_t sent = list.size();
    list.erase(list.begin() + std::ptrdiff_t(limit), list.end());
    logListCut(where, what, sent, limit);
    return sent - limit;
}

} // namespace lumaret
