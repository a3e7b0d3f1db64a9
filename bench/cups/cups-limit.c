/* The least a CUPS inventory must do, as a yardstick for harvestor's runs: list the server's queues
 * with one CUPS-Get-Printers request, then fetch every queue's PPD on a number of connections at
 * once, each connection on a thread of its own, and (unless --fetch-only) open each PPD with libcups
 * and mark its defaults, which is all any reader of the PPD's choices must pay.
 *
 * usage: cups-limit [--connections N] [--fetch-only]
 *
 * The server is the one the CUPS client tools use (CUPS_SERVER and so on). Prints one line: the
 * queues listed, the PPDs fetched and opened, their bytes. Exit status 1 when the server cannot be
 * reached or lists no queues, 2 on a wrong argument; a PPD that cannot be fetched or opened is
 * counted, not fatal. */
#include <cups/cups.h>
#include <cups/ppd.h>

#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kConnectTimeoutMs = 30000 };

static char** queues;
static size_t queueCount;
static atomic_size_t nextQueue;
static atomic_size_t fetched, opened, failed;
static atomic_ullong bytes;
static int fetchOnly;

static http_t* Connect(void) {
    return httpConnect2(cupsServer(), ippPort(), NULL, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs,
                        NULL);
}

/* The queue names, in the server's order; 0 when they cannot be had. */
static int ListQueues(http_t* http) {
    static const char* const wanted[] = {"printer-name"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, NULL, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response == NULL || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return 0;
    }
    size_t room = 64;
    queues = malloc(room * sizeof *queues);
    for (ipp_attribute_t* attribute = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); attribute;
         attribute = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
        if (queueCount == room)
            queues = realloc(queues, (room *= 2) * sizeof *queues);
        queues[queueCount++] = strdup(ippGetString(attribute, 0, NULL));
    }
    ippDelete(response);
    return 1;
}

/* /printers/QUEUE.ppd with the characters that would end the path escaped. */
static void Resource(const char* queue, char* out, size_t room) {
    size_t used = (size_t)snprintf(out, room, "/printers/");
    for (const unsigned char* c = (const unsigned char*)queue; *c && used + 8 < room; ++c) {
        if (*c <= 0x20 || *c >= 0x7F || strchr("%/?#\\", *c))
            used += (size_t)snprintf(out + used, room - used, "%%%02X", *c);
        else
            out[used++] = (char)*c;
    }
    snprintf(out + used, room - used, ".ppd");
}

static void* Work(void* connected) {
    http_t* http = connected ? connected : Connect();
    if (http == NULL)
        return NULL; /* the other threads take its share */
    char path[] = "/tmp/cups-limit-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        perror("cups-limit: a temporary file");
        exit(1);
    }
    for (;;) {
        const size_t index = atomic_fetch_add(&nextQueue, 1);
        if (index >= queueCount)
            break;
        char resource[1024];
        Resource(queues[index], resource, sizeof resource);
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            perror("cups-limit: the temporary file");
            exit(1);
        }
        if (cupsGetFd(http, resource, fd) != HTTP_STATUS_OK) {
            atomic_fetch_add(&failed, 1);
            continue;
        }
        struct stat status;
        if (fstat(fd, &status) == 0)
            atomic_fetch_add(&bytes, (unsigned long long)status.st_size);
        atomic_fetch_add(&fetched, 1);
        if (fetchOnly)
            continue;
        ppd_file_t* ppd = ppdOpenFile(path);
        if (ppd == NULL) {
            atomic_fetch_add(&failed, 1);
            continue;
        }
        ppdMarkDefaults(ppd);
        ppdClose(ppd);
        atomic_fetch_add(&opened, 1);
    }
    close(fd);
    unlink(path);
    httpClose(http);
    return NULL;
}

int main(int argc, char** argv) {
    int connections = 16;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--fetch-only") == 0)
            fetchOnly = 1;
        else if (strcmp(argv[i], "--connections") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0)
            connections = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: cups-limit [--connections N] [--fetch-only]\n");
            return 2;
        }
    }
    http_t* http = Connect();
    if (http == NULL) {
        fprintf(stderr, "cups-limit: cannot reach the CUPS server %s: %s\n", cupsServer(), strerror(errno));
        return 1;
    }
    if (!ListQueues(http)) {
        fprintf(stderr, "cups-limit: the CUPS server %s does not list its queues: %s\n", cupsServer(),
                cupsLastErrorString());
        return 1;
    }
    pthread_t* threads = calloc((size_t)connections, sizeof *threads);
    for (int i = 0; i < connections; ++i)
        if (pthread_create(&threads[i], NULL, Work, i == 0 ? http : NULL) != 0) {
            fprintf(stderr, "cups-limit: no thread: %s\n", strerror(errno));
            return 1;
        }
    for (int i = 0; i < connections; ++i)
        pthread_join(threads[i], NULL);
    printf("queues %zu, fetched %zu, opened %zu, failed %zu, bytes %llu\n", queueCount,
           (size_t)atomic_load(&fetched), (size_t)atomic_load(&opened), (size_t)atomic_load(&failed),
           (unsigned long long)atomic_load(&bytes));
    for (size_t i = 0; i < queueCount; ++i)
        free(queues[i]);
    free(queues);
    free(threads);
    return 0;
}
