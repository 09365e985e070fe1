/* Preloaded into velmora-image and velmora-board by their interruption
 * tests: sends the process the signal VELMORA_TEST_SIGNAL (a number) at the
 * Nth call, counted from 1, of the function VELMORA_TEST_SIGNAL_AT
 * ("posix_spawn:2", "fsync:1"), so that a real run is interrupted in a chosen
 * phase: just after the linker started, or while an output file is being
 * written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The linker that velmora-image starts runs without this library. */
__attribute__((constructor)) static void leave_children_alone(void) { unsetenv("LD_PRELOAD"); }

static int calls_of(const char* name) {
    static int counts[2];
    return ++counts[strcmp(name, "fsync") == 0];
}

/* Sends the signal when this is the chosen call of name. */
static void signal_if_chosen(const char* name) {
    const char* at = getenv("VELMORA_TEST_SIGNAL_AT");
    const char* signal_number = getenv("VELMORA_TEST_SIGNAL");
    const int call = calls_of(name);
    if (at == NULL || signal_number == NULL) return;
    const size_t length = strlen(name);
    if (strncmp(at, name, length) == 0 && at[length] == ':' && atoi(at + length + 1) == call) {
        kill(getpid(), atoi(signal_number));
    }
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    typedef int spawn_function(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                               char* const[], char* const[]);
    spawn_function* real = (spawn_function*)dlsym(RTLD_NEXT, "posix_spawn");
    const int result = real(pid, path, actions, attributes, argv, envp);
    signal_if_chosen("posix_spawn");
    return result;
}

int fsync(int fd) {
    typedef int fsync_function(int);
    fsync_function* real = (fsync_function*)dlsym(RTLD_NEXT, "fsync");
    signal_if_chosen("fsync");
    return real(fd);
}
