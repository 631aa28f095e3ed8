#pragma once

#include <QList>

#include <utility>

// A list of a track that the playback plan shares. Reads go through as
// they are; every access that can write marks the list changed, so that the
// model's release of its lock plans the track anew (TrackModel::refreshPlan)
// however the write was made. Reading through a non-const list counts as a
// write: it is the access that would let one through.
template <typename T>
class PlannedList
{
public:
    using value_type = T;
    using const_iterator = typename QList<T>::const_iterator;
    using iterator = typename QList<T>::iterator;

    PlannedList() = default;
    PlannedList(const QList<T>& list) : m_list(list), m_changed(true) {}
    PlannedList(QList<T>&& list) : m_list(std::move(list)), m_changed(true) {}
    // Whatever it was copied from, a list given new contents is changed.
    PlannedList(const PlannedList& other) : m_list(other.m_list) {}
    PlannedList(PlannedList&& other) noexcept : m_list(std::move(other.m_list)) { other.m_changed = true; }
    PlannedList& operator=(const PlannedList& other)
    {
        if (this != &other)
            edit() = other.m_list;
        return *this;
    }
    PlannedList& operator=(PlannedList&& other) noexcept
    {
        if (this != &other) {
            edit() = std::move(other.m_list);
            other.m_changed = true;
        }
        return *this;
    }
    PlannedList& operator=(const QList<T>& list)
    {
        edit() = list;
        return *this;
    }
    PlannedList& operator=(QList<T>&& list)
    {
        edit() = std::move(list);
        return *this;
    }

    // Reads.
    operator const QList<T>&() const { return m_list; }
    const QList<T>& list() const { return m_list; }
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    bool empty() const { return m_list.isEmpty(); }
    const T& operator[](qsizetype i) const { return m_list[i]; }
    const T& at(qsizetype i) const { return m_list.at(i); }
    const T& first() const { return m_list.first(); }
    const T& last() const { return m_list.last(); }
    const T* constData() const { return m_list.constData(); }
    const_iterator begin() const { return m_list.cbegin(); }
    const_iterator end() const { return m_list.cend(); }
    const_iterator cbegin() const { return m_list.cbegin(); }
    const_iterator cend() const { return m_list.cend(); }
    const_iterator constBegin() const { return m_list.cbegin(); }
    const_iterator constEnd() const { return m_list.cend(); }

    // Writes: each marks the list changed.
    QList<T>& edit()
    {
        m_changed = true;
        return m_list;
    }
    T& operator[](qsizetype i) { return edit()[i]; }
    T& first() { return edit().first(); }
    T& last() { return edit().last(); }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    template <typename... A>
    void append(A&&... a)
    {
        edit().append(std::forward<A>(a)...);
    }
    template <typename... A>
    auto insert(A&&... a)
    {
        return edit().insert(std::forward<A>(a)...);
    }
    template <typename... A>
    auto erase(A&&... a)
    {
        return edit().erase(std::forward<A>(a)...);
    }
    template <typename P>
    qsizetype removeIf(P&& p)
    {
        return edit().removeIf(std::forward<P>(p));
    }
    void removeAt(qsizetype i) { edit().removeAt(i); }
    void removeLast() { edit().removeLast(); }
    void clear() { edit().clear(); }
    void resize(qsizetype n) { edit().resize(n); }
    void reserve(qsizetype n) { edit().reserve(n); }

    // Whether a write reached the list since the track was last planned.
    bool changed() const { return m_changed; }
    void planned() { m_changed = false; }

private:
    QList<T> m_list;
    bool m_changed = true;
};
