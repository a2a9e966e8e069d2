#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

class MeetNode;
using MeetNodeRef = std::shared_ptr<MeetNode>;

// What one look at an element gives: its attributes and children, fetched together.
struct MeetNodeLook {
    QString role;                    // "AXWebArea", "AXGroup", "AXStaticText", ...
    std::optional<QString> subrole;  // "AXLandmarkMain", ...
    std::vector<QString> classes;    // the DOM class names
    std::optional<QString> value;    // the text of a static text
    std::optional<QString> url;      // set on web areas
    std::vector<MeetNodeRef> children;
};

// One element of a browser's accessibility tree. Nodes are held across readings and compared
// with each other, so they are shared objects.
class MeetNode {
public:
    virtual ~MeetNode() = default;
    // Nil when the element cannot be read.
    virtual std::optional<MeetNodeLook> look() = 0;
    // The DOM class names; nil when they cannot be read.
    virtual std::optional<std::vector<QString>> classList() = 0;
    // True when both nodes stand for the same element.
    virtual bool same(const MeetNode& other) const = 0;
};

// A browser whose windows can be read.
class MeetBrowser {
public:
    virtual ~MeetBrowser() = default;
    // The top-level windows; empty when there are none, nil when they cannot be read.
    virtual std::optional<std::vector<MeetNodeRef>> windows() = 0;
};

} // namespace lumaret
