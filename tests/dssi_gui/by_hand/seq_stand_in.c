/* An ALSA sequencer that never delivers an event, for running
 * jack-dssi-host on a machine without /dev/snd/seq (LD_PRELOAD it). Only the
 * calls jack-dssi-host makes; its MIDI input stays silent. */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

typedef struct snd_seq snd_seq_t;
typedef struct snd_seq_event snd_seq_event_t;

static int quiet[2] = {-1, -1};
static char handle;

int snd_seq_open(snd_seq_t **seq, const char *name, int streams, int mode) {
    (void)name; (void)streams; (void)mode;
    if (quiet[0] < 0 && pipe(quiet) != 0) return -errno;
    *seq = (snd_seq_t *)&handle;
    return 0;
}
int snd_seq_set_client_name(snd_seq_t *seq, const char *name) { (void)seq; (void)name; return 0; }
int snd_seq_create_simple_port(snd_seq_t *seq, const char *name, unsigned int caps, unsigned int type) {
    (void)seq; (void)name; (void)caps; (void)type;
    return 0;
}
int snd_seq_poll_descriptors_count(snd_seq_t *seq, short events) { (void)seq; (void)events; return 1; }
int snd_seq_poll_descriptors(snd_seq_t *seq, struct pollfd *pfds, unsigned int space, short events) {
    (void)seq;
    if (space < 1) return 0;
    pfds[0].fd = quiet[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}
int snd_seq_event_input_pending(snd_seq_t *seq, int fetch) { (void)seq; (void)fetch; return 0; }
int snd_seq_event_input(snd_seq_t *seq, snd_seq_event_t **ev) { (void)seq; *ev = 0; return -EAGAIN; }
