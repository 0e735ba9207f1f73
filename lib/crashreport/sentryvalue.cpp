/*
 * Reference-counted value trees for sentry_value_t. A node is a string, or an object whose members
 * are an ordered list of keys and values, each member holding one reference to its value; null is
 * a handle with no node. A new value starts at one reference, owned by the caller; set_by_key and
 * decref take that ownership over. A node's destructor releases its members, so dropping the root
 * frees the whole tree, and toJson copies a tree into a QJsonValue.
 */
#include "sentryvalue_p.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

namespace {

struct Node {
    enum Kind { String, Object } kind;
    std::atomic<int> refs{1};
    QString text;
    // A list keeps insertion order; keys are found by a linear search and stay unique because
    // set_by_key replaces an existing entry.
    QList<QPair<QString, sentry_value_t>> members;

    explicit Node(Kind k) : kind(k) {}
    ~Node()
    {
        for (auto &m : members)
            sentry_value_decref(m.second);
    }
};

Node *nodeOf(sentry_value_t v) { return static_cast<Node *>(v._node); }
sentry_value_t valueOf(Node *n) { return sentry_value_t{n}; }

} // namespace

sentry_value_t sentry_value_new_null(void) { return sentry_value_t{nullptr}; }

sentry_value_t sentry_value_new_object(void) { return valueOf(new Node(Node::Object)); }

sentry_value_t sentry_value_new_string(const char *value)
{
    // A null text gives a null value, not an empty string.
    if (!value)
        return sentry_value_new_null();
    Node *n = new Node(Node::String);
    n->text = QString::fromUtf8(value);
    return valueOf(n);
}

int sentry_value_set_by_key(sentry_value_t object, const char *key, sentry_value_t value)
{
    Node *n = nodeOf(object);
    // The value is released even on failure, so the caller's ownership always ends here.
    if (!n || n->kind != Node::Object || !key) {
        sentry_value_decref(value);
        return 1;
    }
    const QString k = QString::fromUtf8(key);
    for (auto &m : n->members) {
        if (m.first == k) {
            sentry_value_decref(m.second);
            // Replacing releases the old value's reference.
            m.second = value;
            return 0;
        }
    }
    n->members.append({k, value});
    return 0;
}

void sentry_value_incref(sentry_value_t value)
{
    if (Node *n = nodeOf(value))
        n->refs.fetch_add(1, std::memory_order_relaxed);
}

void sentry_value_decref(sentry_value_t value)
{
    if (Node *n = nodeOf(value)) {
        // acq_rel makes the thread that deletes the node see every write made by the other
        // holders.
        if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete n;
    }
}

int sentry_value_is_null(sentry_value_t value) { return nodeOf(value) ? 0 : 1; }

sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char *logger, const char *text)
{
    // A level outside the enum keeps "error".
    const char *levelName = "error";
    switch (level) {
    case SENTRY_LEVEL_DEBUG: levelName = "debug"; break;
    case SENTRY_LEVEL_INFO: levelName = "info"; break;
    case SENTRY_LEVEL_WARNING: levelName = "warning"; break;
    case SENTRY_LEVEL_ERROR: levelName = "error"; break;
    case SENTRY_LEVEL_FATAL: levelName = "fatal"; break;
    }
    sentry_value_t event = sentry_value_new_object();
    sentry_value_set_by_key(event, "level", sentry_value_new_string(levelName));
    if (logger)
        sentry_value_set_by_key(event, "logger", sentry_value_new_string(logger));
    if (text) {
        sentry_value_t message = sentry_value_new_object();
        sentry_value_set_by_key(message, "formatted", sentry_value_new_string(text));
        sentry_value_set_by_key(event, "message", message);
    }
    return event;
}

namespace CrashReport {

QJsonValue toJson(sentry_value_t value)
{
    const Node *n = nodeOf(value);
    if (!n)
        return QJsonValue::Null;
    if (n->kind == Node::String)
        return n->text;
    QJsonObject object;
    for (const auto &m : n->members)
        object.insert(m.first, toJson(m.second));
    return object;
}

} // namespace CrashReport
