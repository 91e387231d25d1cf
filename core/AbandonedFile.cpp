#include "core/AbandonedFile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileQueries.h"

bool RemoveAbandonedFile(int fd, const QByteArray& name)
{
    struct stat st{};
    // Holding the lock while unlinking: no live run can be writing or reading it.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(fd, name) && ::unlink(name.constData()) == 0;
}
