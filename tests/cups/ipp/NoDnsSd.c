/* Loaded into ippeveprinter with LD_PRELOAD so that it runs where no DNS-SD daemon does: without
 * one, the avahi client cannot be made and ippeveprinter ends at start, even when told not to
 * advertise (-r off). These stand-ins make a client and its service groups that do nothing; the
 * printer is found by its loopback address and port instead. Only the calls ippeveprinter makes
 * on a client are replaced; the polling thread is avahi's own and needs no daemon. */
#include <stddef.h>

static int g_stand_in; /* the address handed out as the client and as every group */

void* avahi_client_new(void* poll, int flags, void* callback, void* userdata, int* error) {
    (void)poll;
    (void)flags;
    (void)callback;
    (void)userdata;
    if (error)
        *error = 0;
    return &g_stand_in;
}

void avahi_client_free(void* client) {
    (void)client;
}

int avahi_client_errno(void* client) {
    (void)client;
    return 0;
}

const char* avahi_client_get_host_name_fqdn(void* client) {
    (void)client;
    return "localhost";
}

void* avahi_entry_group_new(void* client, void* callback, void* userdata) {
    (void)client;
    (void)callback;
    (void)userdata;
    return &g_stand_in;
}

int avahi_entry_group_free(void* group) {
    (void)group;
    return 0;
}

int avahi_entry_group_commit(void* group) {
    (void)group;
    return 0;
}

int avahi_entry_group_reset(void* group) {
    (void)group;
    return 0;
}

int avahi_entry_group_is_empty(void* group) {
    (void)group;
    return 1;
}

int avahi_entry_group_add_service_strlst(void* group, int interface, int protocol, int flags,
                                         const char* name, const char* type, const char* domain,
                                         const char* host, unsigned short port, void* txt) {
    (void)group;
    (void)interface;
    (void)protocol;
    (void)flags;
    (void)name;
    (void)type;
    (void)domain;
    (void)host;
    (void)port;
    (void)txt;
    return 0;
}

int avahi_entry_group_add_service_subtype(void* group, int interface, int protocol, int flags,
                                          const char* name, const char* type, const char* domain,
                                          const char* subtype) {
    (void)group;
    (void)interface;
    (void)protocol;
    (void)flags;
    (void)name;
    (void)type;
    (void)domain;
    (void)subtype;
    return 0;
}
