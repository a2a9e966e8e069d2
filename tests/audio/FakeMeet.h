/*
 * Stands in for a browser's accessibility tree, so that reader code can be run against pages
 * written as JSON. The browser fake turns each window object into a node, and each node builds its
 * own children recursively, so one load creates the whole tree. Reads then go through the reader's
 * own interfaces, while a test can fetch a node by id and change its classes, children or
 * availability between reads. Counters record how often windows and nodes were read.
 */
#pragma once

// A fake accessibility tree for the Meet reader, described in JSON:
//   {"id": "page", "role": "AXWebArea", "url": "...", "subrole": "...", "classes": ["a"],
//    "value": "...", "unreadable": true, "classListUnreadable": true, "children": [...]}
// Nodes with the same "id" are the same element, also across trees loaded one after another.

#include "support/BuildPaths.h"
#include "platform/atspi/MeetNode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace lumaret::testing {

class FakeNode final : public MeetNode {
public:
    explicit FakeNode(const QJsonObject& o) : o_(o)
    {
        // Children and classes are copied out of the JSON once; later edits touch only these
        // copies, while role, value, url and the unreadable flags are still read from o_.
        setChildren(o.value(QStringLiteral("children")).toArray());
        for (const QJsonValue& c : o_.value(QStringLiteral("classes")).toArray())
            classes_.push_back(c.toString());
    }

    // The live element changes, as a page does under the reader.
    void setClasses(std::vector<QString> classes) { classes_ = std::move(classes); }
    void setChildren(const QJsonArray& children)
    {
        children_.clear();
        for (const QJsonValue& c : children)
            children_.push_back(std::make_shared<FakeNode>(c.toObject()));
    }

    std::optional<MeetNodeLook> look() override
    {
        // Counted before the failure check, so failed looks count too; classList() leaves this
        // counter alone.
        ++looks;
        if (o_.value(QStringLiteral("unreadable")).toBool() || gone)
            return std::nullopt;
        MeetNodeLook l;
        l.role = o_.value(QStringLiteral("role")).toString(QStringLiteral("AXGroup"));
        // An absent key leaves the field unset, whereas a key holding "" sets it to an empty
        // string.
        if (o_.contains(QStringLiteral("subrole")))
            l.subrole = o_.value(QStringLiteral("subrole")).toString();
        l.classes = classes();
        if (o_.contains(QStringLiteral("value")))
            l.value = o_.value(QStringLiteral("value")).toString();
        if (o_.contains(QStringLiteral("url")))
            l.url = o_.value(QStringLiteral("url")).toString();
        l.children.assign(children_.begin(), children_.end());
        return l;
    }

    std::optional<std::vector<QString>> classList() override
    {
        // Separate from "unreadable", so a node can give a full look and still fail here.
        if (o_.value(QStringLiteral("classListUnreadable")).toBool() || gone)
            return std::nullopt;
        return classes();
    }

    bool same(const MeetNode& other) const override
    {
        auto* f = dynamic_cast<const FakeNode*>(&other);
        if (!f)
            return false;
        const QString id = o_.value(QStringLiteral("id")).toString();
        // Loading {"id": "page"} twice makes two objects that compare as the same element. Nodes
        // without an id match only themselves, otherwise all unnamed nodes would be equal.
        return f == this || (!id.isEmpty() && id == f->o_.value(QStringLiteral("id")).toString());
    }

    std::vector<QString> classes() const { return classes_; }

    // Finds a node by its "id" in this subtree.
    std::shared_ptr<FakeNode> find(const QString& id)
    {
        // Depth first, each child before its descendants, so with duplicate ids the first in
        // document order wins. The starting node itself is not compared.
        for (auto& c : children_) {
            if (c->o_.value(QStringLiteral("id")).toString() == id)
                return c;
            if (auto f = c->find(id))
                return f;
        }
        return nullptr;
    }

    int looks = 0;
    // Makes reads of this node fail from now on; its children keep their own flag.
    bool gone = false;

private:
    QJsonObject o_;
    std::vector<QString> classes_;
    std::vector<std::shared_ptr<FakeNode>> children_;
};

class FakeBrowser final : public MeetBrowser {
public:
    std::optional<std::vector<MeetNodeRef>> windows() override
    {
        ++calls;
        if (unreadable)
            return std::nullopt;
        return std::vector<MeetNodeRef>(windows_.begin(), windows_.end());
    }

    // A JSON array of windows, or an object with "windows".
    void load(const QByteArray& json)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        // Input that does not parse yields an empty list, so the load leaves no windows.
        const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("windows")).toArray();
        windows_.clear();
        for (const QJsonValue& w : list)
            windows_.push_back(std::make_shared<FakeNode>(w.toObject()));
    }

    void loadFixture(const QString& name)
    {
        QFile f(lumaret::test::sourcePath(QStringLiteral("tests/audio/fixtures/")) + name);
        if (f.open(QIODevice::ReadOnly))
            load(f.readAll());
    }

    std::shared_ptr<FakeNode> find(const QString& id)
    {
        for (auto& w : windows_)
            if (auto f = w->find(id))
                return f;
        return nullptr;
    }

    bool unreadable = false;
    int calls = 0;

private:
    std::vector<std::shared_ptr<FakeNode>> windows_;
};

} // namespace lumaret::testing
