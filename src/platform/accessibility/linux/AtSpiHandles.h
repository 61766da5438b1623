/*
 * Wraps the raw pointers libatspi hands back in std::unique_ptr aliases whose deleters release
 * them when they go out of scope. ErrorSlot serves calls that report failure through a GError**.
 * Each deleter matches one kind of allocation, so a pointer must go into the alias for the
 * allocator that made it.
 */
#pragma once

#include <atspi/atspi.h>

#include <QString>

#include <memory>

namespace quenlith::atspi {

// Owners for what libatspi hands out: references to GObjects, GErrors, g_malloc'd strings,
// GArrays and GHashTables.
struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using Object = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Collects the error of one call: pass out() where libatspi wants a GError**.
class ErrorSlot {
public:
    // Any error from an earlier call is dropped before the slot is handed out, so one ErrorSlot
    // can serve several calls in turn. Read failed() or message() before the next out().
    GError** out()
    {
        m_error.reset();
        m_raw = nullptr;
        return &m_raw;
    }
    bool failed()
    {
        capture();
        return m_error != nullptr;
    }
    QString message()
    {
        capture();
        return m_error ? QString::fromUtf8(m_error->message) : QString();
    }

private:
    // Ownership is taken lazily because libatspi writes m_raw only after out() has returned.
    void capture()
    {
        if (m_raw) {
            m_error.reset(m_raw);
            m_raw = nullptr;
        }
    }
    GError* m_raw = nullptr;
    std::unique_ptr<GError, GErrorFree> m_error;
};

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using String = std::unique_ptr<gchar, GFree>;

inline QString toQString(const String& text)
{
    return text ? QString::fromUtf8(text.get()) : QString();
}

struct GArrayFree {
    void operator()(GArray* array) const { g_array_free(array, TRUE); }
};
using Array = std::unique_ptr<GArray, GArrayFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, GHashTableUnref>;

} // namespace quenlith::atspi
