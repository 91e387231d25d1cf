#pragma once
// A regular file read at any offset, for the header readers. Anything else
// (a named pipe must not block us) stays closed and reads as nothing.

#include <QByteArray>
#include <QString>

class TFileBytes {
public:
    explicit TFileBytes(const QString& path);
    ~TFileBytes();
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;

    // -1 for anything but a regular file.
    qint64 Size() const { return size_; }
    // Up to `length` bytes from `offset`; fewer at the end of the file.
    QByteArray Read(qint64 offset, qint64 length) const;

private:
    int fd_;
    qint64 size_ = -1;
};
