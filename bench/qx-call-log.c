/* The probes' preload library: loaded into vantorell with LD_PRELOAD, it
 * writes one line for each listing call the application makes through the C
 * interface (qx_device_list_page, qx_device_list, ...), for each simulated
 * phone command and delete, and for each allocation of QX_CALL_LOG_BIG bytes
 * or more (a list with a slot for every entry of a big folder), to the file
 * QX_CALL_LOG:
 *
 *   <wall clock seconds> <thread id> <thread name> <call> <arguments>
 *
 * The clock is the one strace -ttt prints, so that the lines fall in with a
 * trace of the same run. Built by bench/delete-probe and
 * bench/photos-change-probe:
 *
 *   cc -O2 -shared -fPIC -o qx-call-log.so bench/qx-call-log.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

/* The C library's own allocator entry points. The wrappers below call them directly instead of
   looking them up with dlsym, because dlsym can itself allocate and would come back into the
   wrapper before it had an address to call. */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);

/* The value -1 means no log. It also covers allocations made before open_log has run, and a log
   file that could not be opened: say then returns at once. */
static int log_fd = -1;
/* Smallest allocation to log, in bytes; 0 turns allocation lines off. */
static size_t big = 0;

/* Runs when the library is loaded, before main. O_APPEND sends each write to the current end of
   the file, so several processes can share one log, and O_CLOEXEC keeps the descriptor out of
   programs that the application starts. */
__attribute__((constructor)) static void open_log(void) {
    const char* path = getenv("QX_CALL_LOG");
    if (path) log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char* threshold = getenv("QX_CALL_LOG_BIG");
    /* Text that is not a number gives 0, which leaves allocation logging off. */
    if (threshold) big = strtoull(threshold, NULL, 10);
}

/* The attribute makes the compiler check the arguments from the third on against the format
   string. */
static void say(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

static void say(const char* call, const char* format, ...) {
    if (log_fd < 0) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    /* The kernel returns at most 16 bytes, terminator included, so the zeroed array stays
       terminated. */
    char name[17] = {0};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    /* Spaces separate the fields of a line, so a thread called "pool worker" is written as
       pool_worker to remain one field. */
    for (char* c = name; *c; ++c)
        if (*c == ' ') *c = '_';
    /* A fixed buffer on the stack, because say is also called from inside malloc, calloc and
       realloc and should not need the heap for its own line. */
    char line[768];
    /* Nanoseconds are cut to microseconds and padded to six digits: 42000 ns is written as
       .000042. */
    int n = snprintf(line, sizeof line, "%lld.%06ld %ld %s %s ", (long long)now.tv_sec, now.tv_nsec / 1000,
                     (long)gettid(), name[0] ? name : "-", call);
    va_list args;
    va_start(args, format);
    /* vsnprintf returns the length the full text would have had, not what it stored, so n can now
       be larger than the buffer. */
    if (n > 0 && n < (int)sizeof line) n += vsnprintf(line + n, sizeof line - (size_t)n, format, args);
    va_end(args);
    /* Cuts an overlong line so that the newline still fits: with 768 bytes, n becomes 766, the
       newline goes to index 766 and 767 bytes are written. */
    if (n >= (int)sizeof line - 1) n = (int)sizeof line - 2;
    line[n++] = '\n';
    /* The whole line goes out in one write to a file opened for appending, so lines from different
       threads do not get mixed together. */
    ssize_t written = write(log_fd, line, (size_t)n);
    (void)written;
}

/* Replaces the C library's malloc for the whole process. The block still comes from the library's
   own heap, so free needs no wrapper. The size is logged as requested, whether or not the
   allocation succeeded. */
void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    if (big && size >= big) say("alloc", "%zu", size);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    if (big && count * size >= big) say("alloc", "%zu", count * size);
    return block;
}

/* Logs the new size, not the growth, so a buffer that grows step by step gives a line for each
   step at or above the threshold. */
void* realloc(void* old, size_t size) {
    void* block = __libc_realloc(old, size);
    if (big && size >= big) say("alloc", "%zu", size);
    return block;
}

/* Each wrapped call: the next definition, found once. */
#define NEXT(name)                                                                                                     \
    static __typeof__(&name) next;                                                                                     \
    if (!next) next = (__typeof__(&name))dlsym(RTLD_NEXT, #name);

/* Left incomplete on purpose of use: the wrappers pass these pointers on and do not look inside. */
typedef struct QXDevice QXDevice;
typedef struct QXManager QXManager;

int32_t qx_device_list_page(QXDevice* device, uint32_t storage, const char* path, uint32_t offset, uint32_t limit,
                            char** out, char** err);
int32_t qx_device_list_page(QXDevice* device, uint32_t storage, const char* path, uint32_t offset, uint32_t limit,
                            char** out, char** err) {
    /* Each wrapper has its own static pointer, filled on the first call. RTLD_NEXT searches the
       libraries loaded after this one, which finds the real function instead of this wrapper. */
    NEXT(qx_device_list_page);
    /* Written before the call is forwarded, so the time is that of the call's start and a call
       that fails is logged too. A null path is printed as empty text, since %s must not be given a
       null pointer, but is passed on unchanged. */
    say("qx_device_list_page", "%s %u %u", path ? path : "", offset, limit);
    return next(device, storage, path, offset, limit, out, err);
}

/* A page of a load the core follows by number counts as a page read. */
int32_t qx_device_list_load_page(QXDevice* device, uint32_t storage, const char* path, uint32_t offset, uint32_t limit,
                                 uint64_t* load, char** out, char** err);
int32_t qx_device_list_load_page(QXDevice* device, uint32_t storage, const char* path, uint32_t offset, uint32_t limit,
                                 uint64_t* load, char** out, char** err) {
    NEXT(qx_device_list_load_page);
    /* Uses the other function's name and the same three arguments, so a reader of the log can
       count both kinds of page read with one pattern. The load number does not appear in the line. */
    say("qx_device_list_page", "%s %u %u", path ? path : "", offset, limit);
    return next(device, storage, path, offset, limit, load, out, err);
}

int32_t qx_device_list(QXDevice* device, uint32_t storage, const char* path, char** out, char** err);
int32_t qx_device_list(QXDevice* device, uint32_t storage, const char* path, char** out, char** err) {
    NEXT(qx_device_list);
    say("qx_device_list", "%s", path ? path : "");
    return next(device, storage, path, out, err);
}

int32_t qx_device_walk(QXDevice* device, uint32_t storage, const char* path, char** out, char** err);
int32_t qx_device_walk(QXDevice* device, uint32_t storage, const char* path, char** out, char** err) {
    NEXT(qx_device_walk);
    say("qx_device_walk", "%s", path ? path : "");
    return next(device, storage, path, out, err);
}

int32_t qx_device_stat(QXDevice* device, uint32_t storage, const char* path, char** out, char** err);
int32_t qx_device_stat(QXDevice* device, uint32_t storage, const char* path, char** out, char** err) {
    NEXT(qx_device_stat);
    say("qx_device_stat", "%s", path ? path : "");
    return next(device, storage, path, out, err);
}

int32_t qx_device_object(QXDevice* device, uint32_t object, char** out, char** err);
int32_t qx_device_object(QXDevice* device, uint32_t object, char** out, char** err) {
    NEXT(qx_device_object);
    say("qx_device_object", "%u", object);
    return next(device, object, out, err);
}

int32_t qx_device_forget_listing(QXDevice* device, uint32_t storage, const char* path, char** err);
int32_t qx_device_forget_listing(QXDevice* device, uint32_t storage, const char* path, char** err) {
    NEXT(qx_device_forget_listing);
    say("qx_device_forget_listing", "%s", path ? path : "");
    return next(device, storage, path, err);
}

int32_t qx_device_delete_object(QXDevice* device, uint32_t storage, const char* path, uint32_t object, char** err);
int32_t qx_device_delete_object(QXDevice* device, uint32_t storage, const char* path, uint32_t object, char** err) {
    NEXT(qx_device_delete_object);
    /* The object number comes last, so it can be taken from the end of the line even when the path
       contains spaces. */
    say("qx_device_delete_object", "%s %u", path ? path : "", object);
    return next(device, storage, path, object, err);
}

int32_t qx_import_pending_count(QXDevice* device, const char* state_file, const char* options, uint64_t* out,
                                char** err);
int32_t qx_import_pending_count(QXDevice* device, const char* state_file, const char* options, uint64_t* out,
                                char** err) {
    NEXT(qx_import_pending_count);
    /* The dash fills the arguments field, so the line has as many fields as the others. */
    say("qx_import_pending_count", "-");
    return next(device, state_file, options, out, err);
}

int32_t qx_manager_mock_command(QXManager* manager, const char* command, char** err);
int32_t qx_manager_mock_command(QXManager* manager, const char* command, char** err) {
    NEXT(qx_manager_mock_command);
    say("qx_manager_mock_command", "%s", command ? command : "");
    return next(manager, command, err);
}
