/* Another program of the desktop session, for the tests: it joins the session that SESSION_MANAGER
 * names and, at each request to save that lets programs ask their user, asks for its turn and keeps it
 * until its standard input says what its user answered: a line "go" lets the logout go on, "cancel"
 * cancels it. Each step is written to standard output as a line: "ready" once it has joined, "turn"
 * when its turn to ask has come, "answered" once it has answered, "cancelled" when a logout was
 * cancelled, "die" at the session's end (then it ends). It asks to be left out of the saved session. */
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int g_turn;

static void Tell(const char* word) {
    printf("%s\n", word);
    fflush(stdout);
}

static void OnTurn(SmcConn connection, SmPointer data) {
    (void)connection;
    (void)data;
    g_turn = 1;
    Tell("turn");
}

static void OnSaveYourself(SmcConn connection, SmPointer data, int saveType, Bool shutdown, int style, Bool fast) {
    (void)data;
    (void)saveType;
    (void)shutdown;
    (void)fast;
    if (style == SmInteractStyleAny && SmcInteractRequest(connection, SmDialogNormal, OnTurn, NULL)) return;
    SmcSaveYourselfDone(connection, True);
}

static void OnDie(SmcConn connection, SmPointer data) {
    (void)data;
    Tell("die");
    SmcCloseConnection(connection, 0, NULL);
    _exit(0);
}

static void OnSaveComplete(SmcConn connection, SmPointer data) {
    (void)connection;
    (void)data;
}

static void OnShutdownCancelled(SmcConn connection, SmPointer data) {
    (void)connection;
    (void)data;
    Tell("cancelled");
}

/* Not restarted in the next session. */
static void StayOutOfTheSavedSession(SmcConn connection) {
    char never = SmRestartNever;
    SmPropValue hintValue = {1, &never};
    SmProp hint = {SmRestartStyleHint, SmCARD8, 1, &hintValue};
    char program[] = "session-client";
    SmPropValue programValue = {sizeof program - 1, program};
    SmProp name = {SmProgram, SmARRAY8, 1, &programValue};
    SmProp restart = {SmRestartCommand, SmLISTofARRAY8, 1, &programValue};
    SmProp user = {SmUserID, SmARRAY8, 1, &programValue};
    SmProp* properties[] = {&hint, &name, &restart, &user};
    SmcSetProperties(connection, 4, properties);
}

int main(void) {
    SmcCallbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.save_yourself.callback = OnSaveYourself;
    callbacks.die.callback = OnDie;
    callbacks.save_complete.callback = OnSaveComplete;
    callbacks.shutdown_cancelled.callback = OnShutdownCancelled;
    char error[256] = "";
    char* id = NULL;
    SmcConn connection = SmcOpenConnection(
        NULL, NULL, SmProtoMajor, SmProtoMinor,
        SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask, &callbacks,
        NULL, &id, sizeof error, error);
    if (connection == NULL) {
        fprintf(stderr, "session-client: %s\n", error);
        return 2;
    }
    free(id);
    StayOutOfTheSavedSession(connection);
    Tell("ready");
    IceConn ice = SmcGetIceConnection(connection);
    char line[64];
    size_t kept = 0;
    for (;;) {
        struct pollfd fds[2] = {{IceConnectionNumber(ice), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0 && IceProcessMessages(ice, NULL, NULL) != IceProcessMessagesSuccess) return 1;
        if (fds[1].revents == 0) continue;
        const ssize_t n = read(STDIN_FILENO, line + kept, sizeof line - 1 - kept);
        if (n <= 0) return 0;
        kept += (size_t)n;
        line[kept] = '\0';
        char* end = strchr(line, '\n');
        if (end == NULL) {
            if (kept == sizeof line - 1) kept = 0;
            continue;
        }
        *end = '\0';
        const int cancel = strcmp(line, "cancel") == 0;
        if (g_turn && (cancel || strcmp(line, "go") == 0)) {
            g_turn = 0;
            SmcInteractDone(connection, cancel ? True : False);
            SmcSaveYourselfDone(connection, cancel ? False : True);
            Tell("answered");
        }
        kept = 0;
    }
}
