/*
 * Gadget side of the VM test: stands for the firmware's USB PC-link
 * transport. Opens the first /dev/DDS*M* node, checks that a second open is
 * refused, then reads 512-byte host frames and answers each (vmlink.h) until
 * the host unconfigures the device. Where the host makes a write fail on
 * purpose (a stalled host, a port reset) it reopens the device, as the
 * firmware does. Checks of its own (exclusive open, idle read, a read longer
 * than the data, the failures the host caused, no frame of an ended session
 * read in the next) are reported to the host in the RSLT reply and in the
 * exit status.
 *
 * With --hold it only holds the device open and reads until a read fails
 * (the controller removed under it), then checks that a write fails too.
 *
 * With --race SECONDS it opens, writes a frame and closes, over and over,
 * while the controller is unbound and bound again: each open succeeds or
 * fails with ENODEV (unbound) or EBUSY (another opener), each write takes
 * the frame or fails with EIO or after its time-out (nothing read it).
 * With --serve SECONDS it answers numbered requests (vm_host --race) while
 * the controller is unbound and bound again, opening the device again after
 * each failure. With --unbind SECONDS DRIVER GADGET it unbinds the gadget
 * device GADGET from the driver directory DRIVER in sysfs once the host
 * configured it, and binds it again, over and over; with --unbind-traffic
 * (the same arguments) each unbind comes at a random moment 0.1-0.6 s after
 * the configuration, while the host's requests run, and it counts the
 * unbinds that fell in mid-traffic (vmlink.h), failing when none did. Each
 * step must succeed (the VM's init checks that no unbind ran out the
 * module's wait for the calls under way).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "vmlink.h"

#define IDLE_MIN_MS 450
#define IDLE_MAX_MS 2000
#define READ_TIMEOUT_MS 500	/* the module's */
#define READER_WAIT_MS 3000	/* for a reader to return after a failed write */

static char verdict[VM_FRAME_SIZE - 4];
static int failures;

static void check(int ok, const char *fmt, ...)
{
	char line[160];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	printf("vm_peer: %s %s\n", ok ? "ok  " : "FAIL", line);
	fflush(stdout);
	if (!ok) {
		failures++;
		if (strlen(verdict) + strlen(line) + 3 < sizeof verdict) {
			strcat(verdict, line);
			strcat(verdict, "; ");
		}
	}
}

static long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static const char *node;

static int reopen(int fd)
{
	close(fd);
	fd = open(node, O_RDWR);
	check(fd >= 0, "%s reopened%s%s", node, fd < 0 ? ": " : "", fd < 0 ? strerror(errno) : "");
	return fd;
}

static int reply(int fd, const void *buf, size_t len)
{
	ssize_t n = write(fd, buf, len);

	if (n == (ssize_t)len && len <= VM_FRAME_SIZE)
		return 0;
	check(n == (ssize_t)len, "write of %zu bytes returned %zd%s%s", len, n,
	      n < 0 ? ": " : "", n < 0 ? strerror(errno) : "");
	return n == (ssize_t)len ? 0 : -1;
}

static int reply_tag(int fd, const char *tag)
{
	unsigned char frame[VM_FRAME_SIZE];

	memset(frame, 0, sizeof frame);
	memcpy(frame, tag, 4);
	return reply(fd, frame, sizeof frame);
}

static const unsigned char *pattern(size_t len)
{
	static unsigned char big[VM_BIG_REPLY];
	size_t i;

	for (i = 0; i < len && i < sizeof big; i++)
		big[i] = vm_pattern(i);
	return big;
}

/* The reply to numbered request n was written: its marker file made. */
static void mark_replied(unsigned n)
{
	char path[64];
	int fd;

	snprintf(path, sizeof path, VM_REPLIED, n);
	fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		check(0, "marker %s: %s", path, strerror(errno));
	else
		close(fd);
}

/* A reader thread waiting in read() across a failed write: it reads until a
 * read fails or data comes (a read that timed out before the failure is read
 * again); its last read's result and how long that read waited. */
struct reader {
	int fd;
	pthread_t thread;
	volatile pid_t tid;
	volatile int write_failed, done;
	ssize_t n;
	int err;
	long waited_ms;
};

static void no_op(int sig)
{
	(void)sig;
}

static void *reader_main(void *arg)
{
	struct reader *r = arg;
	unsigned char frame[VM_FRAME_SIZE];
	long t0;

	r->tid = gettid();
	do {
		t0 = now_ms();
		r->n = read(r->fd, frame, sizeof frame);
		r->err = errno;
		r->waited_ms = now_ms() - t0;
	} while (r->n == 0 && !r->write_failed);
	r->done = 1;
	return NULL;
}

/* The thread's state letter in /proc, 0 when unknown. */
static char thread_state(pid_t tid)
{
	char path[64], text[256], *p;
	FILE *f;
	size_t n;

	snprintf(path, sizeof path, "/proc/self/task/%d/stat", (int)tid);
	f = fopen(path, "r");
	if (!f)
		return 0;
	n = fread(text, 1, sizeof text - 1, f);
	fclose(f);
	text[n] = 0;
	p = strrchr(text, ')');
	return p && p[1] == ' ' ? p[2] : 0;
}

/* Starts the reader and waits (up to 3 s) until it sleeps in its read. */
static void reader_start(struct reader *r, int fd)
{
	long end = now_ms() + 3000;

	memset(r, 0, sizeof *r);
	r->fd = fd;
	if (pthread_create(&r->thread, NULL, reader_main, r) != 0) {
		check(0, "reader thread: %s", strerror(errno));
		r->fd = -1;
		return;
	}
	while ((!r->tid || thread_state(r->tid) != 'S') && now_ms() < end)
		usleep(2 * 1000);
}

/* After the failed write: the reader returned EIO at once, not at its own
 * read time-out (nor never: then a signal ends its read). */
static void reader_end(struct reader *r, const char *when)
{
	long end = now_ms() + READER_WAIT_MS;

	if (r->fd < 0)
		return;
	r->write_failed = 1;
	while (!r->done && now_ms() < end)
		usleep(2 * 1000);
	if (!r->done) {
		check(0, "a reader still waits %d ms after a write failed %s", READER_WAIT_MS, when);
		pthread_kill(r->thread, SIGUSR1);
	}
	pthread_join(r->thread, NULL);
	if (r->done)
		check(r->n < 0 && r->err == EIO && r->waited_ms < READ_TIMEOUT_MS - 50,
		      "a reader waiting when a write failed %s returned %zd%s%s after %ld ms", when, r->n,
		      r->n < 0 ? ": " : "", r->n < 0 ? strerror(r->err) : "", r->waited_ms);
}

/* A write the host makes fail: not all of it is taken (a reader waiting
 * across it returns the failure, with_reader); the device is reopened. */
static int failed_write(int fd, const void *buf, size_t len, const char *why, int with_reader)
{
	struct reader r;
	ssize_t n;

	if (with_reader)
		reader_start(&r, fd);
	n = write(fd, buf, len);
	check(n < (ssize_t)len && (n >= 0 || errno == EIO), "write of %zu bytes %s returned %zd%s%s", len, why, n,
	      n < 0 ? ": " : "", n < 0 ? strerror(errno) : "");
	if (with_reader)
		reader_end(&r, why);
	return reopen(fd);
}

/* With the host's configuration gone: opened again, a write fails (the
 * endpoints are disabled), and a reader waiting for the configuration
 * returns that failure at once. */
static void unconfigured_write(int fd)
{
	unsigned char frame[VM_FRAME_SIZE];
	struct reader r;
	ssize_t n;

	fd = reopen(fd);
	if (fd < 0)
		return;
	reader_start(&r, fd);
	memset(frame, 0, sizeof frame);
	n = write(fd, frame, sizeof frame);
	check(n < 0 && errno == EIO, "write while not configured returned %zd (%s)", n,
	      n < 0 ? strerror(errno) : "taken");
	reader_end(&r, "while not configured");
	check(close(fd) == 0, "close");
}

/* A write whose second piece is not mapped returns its first piece, which
 * the host reads; one from memory not mapped at all fails with EFAULT. */
static void half_mapped_write(int fd)
{
	unsigned char *p = mmap(NULL, 2 * VM_HALF_PIECE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
				-1, 0);
	ssize_t n;

	if (p == MAP_FAILED) {
		check(0, "mmap: %s", strerror(errno));
		return;
	}
	munmap(p + VM_HALF_PIECE, VM_HALF_PIECE);
	memcpy(p, pattern(VM_HALF_PIECE), VM_HALF_PIECE);
	n = write(fd, p + VM_HALF_PIECE, VM_FRAME_SIZE);
	check(n < 0 && errno == EFAULT, "write from memory not mapped returned %zd (%s)", n,
	      n < 0 ? strerror(errno) : "taken");
	n = write(fd, p, 2 * VM_HALF_PIECE);
	check(n == VM_HALF_PIECE, "write of %d bytes whose second %d are not mapped returned %zd%s%s",
	      2 * VM_HALF_PIECE, VM_HALF_PIECE, n, n < 0 ? ": " : "", n < 0 ? strerror(errno) : "");
	munmap(p, VM_HALF_PIECE);
}

/* The open/write side of the unbind race. */
static int race(int seconds)
{
	unsigned char frame[VM_FRAME_SIZE];
	long end = now_ms() + seconds * 1000L;
	long opens = 0, refused = 0, busy = 0, written = 0, failed = 0;

	memset(frame, 0x5A, sizeof frame);
	while (now_ms() < end) {
		int fd = open(node, O_RDWR);
		ssize_t n;

		if (fd < 0) {
			if (errno != ENODEV && errno != EBUSY) {
				check(0, "open during the race: %s", strerror(errno));
				break;
			}
			if (errno == ENODEV)
				refused++;
			else
				busy++;
			continue;
		}
		opens++;
		n = write(fd, frame, sizeof frame);
		if (n == VM_FRAME_SIZE)
			written++;
		else if (n == 0 || (n < 0 && errno == EIO))
			failed++;
		else
			check(0, "write during the race returned %zd (%s)", n, n < 0 ? strerror(errno) : "short");
		close(fd);
		if (failures)
			break;
	}
	check(opens > 0 && written > 0, "race: %ld opens (%ld refused unbound, %ld busy), %ld frames written, "
	      "%ld writes failed", opens, refused, busy, written, failed);
	return failures ? 1 : 0;
}

static int sysfs_write(const char *dir, const char *file, const char *text)
{
	char path[256];
	int fd, ok;

	snprintf(path, sizeof path, "%s/%s", dir, file);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return -1;
	ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
	close(fd);
	return ok ? 0 : -1;
}

static int sysfs_hex(const char *dir, const char *name)
{
	char path[300], text[16] = "";
	FILE *f;

	snprintf(path, sizeof path, "%s/%s", dir, name);
	f = fopen(path, "r");
	if (!f)
		return -1;
	if (!fgets(text, sizeof text, f))
		text[0] = 0;
	fclose(f);
	return text[0] ? (int)strtol(text, NULL, 16) : -1;
}

/* The host's view of the device: -1 when it has none, else the
 * configuration it set. */
static int host_config(void)
{
	char dir[300];
	glob_t g;
	size_t i;
	int config = -1;

	if (glob("/sys/bus/usb/devices/*/idVendor", 0, NULL, &g) != 0)
		return -1;
	for (i = 0; i < g.gl_pathc && config < 0; i++) {
		snprintf(dir, sizeof dir, "%s", g.gl_pathv[i]);
		*strrchr(dir, '/') = 0;
		if (sysfs_hex(dir, "idVendor") == VM_USB_VENDOR && sysfs_hex(dir, "idProduct") == VM_USB_PRODUCT)
			config = sysfs_hex(dir, "bConfigurationValue");
	}
	globfree(&g);
	return config;
}

/* Waits up to 3 s for the host's view to be configured (want 1) or gone
 * (want -1); whether it came. */
static int host_sees(int want)
{
	long end = now_ms() + 3000;

	while (host_config() != want) {
		if (now_ms() >= end)
			return 0;
		usleep(5 * 1000);
	}
	return 1;
}

/* The gadget side of the request/reply race: numbered requests answered
 * with their numbers, the device opened again after each failure. */
static int serve(int seconds)
{
	unsigned char frame[VM_FRAME_SIZE];
	long end = now_ms() + seconds * 1000L;
	long opens = 0, replies = 0, failed_writes = 0, failed_reads = 0;
	int fd = -1;

	while (now_ms() < end && !failures) {
		ssize_t n;

		if (fd < 0) {
			fd = open(node, O_RDWR);
			if (fd < 0) {
				if (errno != ENODEV && errno != EBUSY) {
					check(0, "open during the race: %s", strerror(errno));
					break;
				}
				usleep(5 * 1000);
				continue;
			}
			opens++;
		}
		alarm(2);	/* a read waiting for a configuration at the end */
		n = read(fd, frame, sizeof frame);
		alarm(0);
		if (n == 0 || (n < 0 && errno == EINTR))
			continue;
		if (n < 0 && errno == EIO) {
			failed_reads++;
			close(fd);
			fd = -1;
			continue;
		}
		if (n != VM_FRAME_SIZE || memcmp(frame, VM_TAG_NUMB, 4)) {
			check(0, "frame read during the race returned %zd (%s)", n, n < 0 ? strerror(errno) : "not NUMB");
			break;
		}
		memset(frame + 8, 0, sizeof frame - 8);
		n = write(fd, frame, sizeof frame);
		if (n == VM_FRAME_SIZE) {
			replies++;
			continue;
		}
		if (n != 0 && !(n < 0 && errno == EIO)) {
			check(0, "reply written during the race returned %zd (%s)", n, n < 0 ? strerror(errno) : "short");
			break;
		}
		failed_writes++;
		close(fd);
		fd = -1;
	}
	if (fd >= 0)
		close(fd);
	check(replies > 0, "serve: %ld opens, %ld replies written, %ld writes and %ld reads failed", opens,
	      replies, failed_writes, failed_reads);
	return failures ? 1 : 0;
}

/* The host's record of the race (vmlink.h), mapped. */
static struct vm_race_record *race_record(void)
{
	void *p;
	int fd = open(VM_RACE_RECORD, O_RDWR | O_CREAT, 0644);

	if (fd < 0 || ftruncate(fd, sizeof(struct vm_race_record)) != 0) {
		check(0, "%s: %s", VM_RACE_RECORD, strerror(errno));
		return NULL;
	}
	p = mmap(NULL, sizeof(struct vm_race_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	close(fd);
	if (p == MAP_FAILED) {
		check(0, "mmap %s: %s", VM_RACE_RECORD, strerror(errno));
		return NULL;
	}
	return p;
}

/* The unbind/bind side of the race: each unbind once the host configured
 * the device, so that writes are under way; with the host's record (rec),
 * at a random moment 0.1-0.6 s after the configuration, counting those in
 * mid-traffic. */
static int unbind_loop(int seconds, const char *driver, const char *gadget, struct vm_race_record *rec)
{
	long end = now_ms() + seconds * 1000L, longest = 0, t0, pairs0 = 0, pairs;
	int cycles = 0, configured = 0, mid = 0, seen = rec && host_sees(1);

	srand((unsigned)(now_ms() ^ getpid()));
	while (now_ms() < end) {
		if (seen) {
			pairs0 = __atomic_load_n(&rec->pairs, __ATOMIC_SEQ_CST);
			usleep((VM_UNBIND_MIN_MS + rand() % (VM_UNBIND_MAX_MS - VM_UNBIND_MIN_MS + 1)) * 1000);
			pairs = __atomic_load_n(&rec->pairs, __ATOMIC_SEQ_CST);
			mid += pairs > pairs0 &&
			       now_ms() - __atomic_load_n(&rec->last_ms, __ATOMIC_SEQ_CST) < VM_MID_TRAFFIC_MS;
		}
		t0 = now_ms();
		if (sysfs_write(driver, "unbind", gadget)) {
			check(0, "unbind %s: %s", gadget, strerror(errno));
			break;
		}
		t0 = now_ms() - t0;
		if (t0 > longest)
			longest = t0;
		host_sees(-1);	/* unbound while the host notices */
		if (sysfs_write(driver, "bind", gadget)) {
			check(0, "bind %s: %s", gadget, strerror(errno));
			break;
		}
		cycles++;
		seen = host_sees(1);
		configured += seen;
		seen = seen && rec;
	}
	check(cycles > 0 && configured > 0,
	      "%d unbinds and binds (%d after the host configured the device), the longest unbind %ld ms",
	      cycles, configured, longest);
	if (rec)
		check(mid > 0, "%d unbinds in mid-traffic (%ld request/reply pairs)", mid,
		      __atomic_load_n(&rec->pairs, __ATOMIC_SEQ_CST));
	printf("vm_peer: %s\n", failures ? "FAIL" : "PASS");
	return failures ? 1 : 0;
}

/* Holds the device open until the controller goes. */
static int hold(int fd)
{
	unsigned char frame[VM_FRAME_SIZE];
	ssize_t n;

	printf("vm_peer: holding %s\n", node);
	fflush(stdout);
	while ((n = read(fd, frame, sizeof frame)) == 0)
		;
	check(n < 0 && errno == EIO, "read with the controller gone returned %zd (%s)", n,
	      n < 0 ? strerror(errno) : "data");
	memset(frame, 0, sizeof frame);
	n = write(fd, frame, sizeof frame);
	check(n < 0 && errno == EIO, "write with the controller gone returned %zd (%s)", n,
	      n < 0 ? strerror(errno) : "taken");
	check(close(fd) == 0, "close");
	printf("vm_peer: %s\n", failures ? "FAIL" : "PASS");
	return failures ? 1 : 0;
}

int main(int argc, char **argv)
{
	unsigned char frame[VM_FRAME_SIZE], part[2 * VM_FRAME_SIZE];
	glob_t g;
	int fd, fd2, dropped = 0;
	struct sigaction sa;

	/* SIGUSR1 and SIGALRM end a read (no restart). */
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = no_op;
	sigaction(SIGUSR1, &sa, NULL);
	sigaction(SIGALRM, &sa, NULL);
	if (argc == 5 && !strcmp(argv[1], "--unbind"))
		return unbind_loop(atoi(argv[2]), argv[3], argv[4], NULL);
	if (argc == 5 && !strcmp(argv[1], "--unbind-traffic")) {
		struct vm_race_record *rec = race_record();

		return rec ? unbind_loop(atoi(argv[2]), argv[3], argv[4], rec) : 1;
	}
	if (glob("/dev/DDS*M*", 0, NULL, &g) != 0 || g.gl_pathc == 0) {
		printf("vm_peer: FAIL no /dev/DDS*M* node\n");
		return 1;
	}
	node = g.gl_pathv[0];
	if (argc == 3 && !strcmp(argv[1], "--race"))
		return race(atoi(argv[2]));
	if (argc == 3 && !strcmp(argv[1], "--serve"))
		return serve(atoi(argv[2]));
	fd = open(node, O_RDWR);
	if (fd < 0) {
		printf("vm_peer: FAIL open %s: %s\n", node, strerror(errno));
		return 1;
	}
	if (argc == 2 && !strcmp(argv[1], "--hold"))
		return hold(fd);
	fd2 = open(node, O_RDWR);
	check(fd2 < 0 && errno == EBUSY, "second open of %s refused with EBUSY (got %d, %s)",
	      node, fd2, fd2 < 0 ? strerror(errno) : "opened");
	if (fd2 >= 0)
		close(fd2);
	printf("vm_peer: serving %s\n", node);
	fflush(stdout);

	while (fd >= 0) {
		ssize_t n = read(fd, frame, sizeof frame);

		if (n == 0)
			continue;	/* no frame within the read time-out */
		if (n < 0 && errno == EIO && dropped) {
			/* The port reset the host made reaches the device
			 * after the failed write. */
			fd = reopen(fd);
			continue;
		}
		if (n != VM_FRAME_SIZE) {
			check(0, "frame read returned %zd (%s)", n, n < 0 ? strerror(errno) : "short");
			break;
		}
		dropped = 0;
		if (!memcmp(frame, VM_TAG_ECHO, 4)) {
			int i;

			memcpy(frame, "ECHR", 4);
			for (i = 4; i < VM_FRAME_SIZE; i++)
				frame[i] ^= 0x5A;
			if (reply(fd, frame, sizeof frame))
				break;
		} else if (!memcmp(frame, VM_TAG_IDLE, 4)) {
			long t0;

			if (reply_tag(fd, VM_TAG_IDLE))
				break;
			t0 = now_ms();
			n = read(fd, frame, sizeof frame);
			t0 = now_ms() - t0;
			check(n == 0 && t0 >= IDLE_MIN_MS && t0 <= IDLE_MAX_MS,
			      "idle read returned %zd after %ld ms", n, t0);
		} else if (!memcmp(frame, VM_TAG_PART, 4)) {
			int i, same = 1;

			if (reply_tag(fd, VM_TAG_PART))
				break;
			n = read(fd, part, sizeof part);
			for (i = 0; n == VM_FRAME_SIZE && i < VM_FRAME_SIZE; i++)
				same = same && part[i] == vm_pattern(i);
			check(n == VM_FRAME_SIZE && same,
			      "read of %zu bytes with one frame sent returned %zd, data %s",
			      sizeof part, n, same ? "intact" : "wrong");
		} else if (!memcmp(frame, VM_TAG_BIG, 4)) {
			if (reply(fd, pattern(VM_BIG_REPLY), VM_BIG_REPLY))
				break;
		} else if (!memcmp(frame, VM_TAG_PKTS, 4)) {
			size_t len = frame[4] | frame[5] << 8 | frame[6] << 16 | (size_t)frame[7] << 24;

			if (len > VM_BIG_REPLY || reply(fd, pattern(len), len))
				break;
		} else if (!memcmp(frame, VM_TAG_STAL, 4)) {
			if (reply_tag(fd, VM_TAG_STAL))
				break;
		} else if (!memcmp(frame, VM_TAG_STL2, 4)) {
			fd = failed_write(fd, pattern(VM_STALL_REPLY), VM_STALL_REPLY, "to a host that does not read", 1);
		} else if (!memcmp(frame, VM_TAG_NUMB, 4) || !memcmp(frame, VM_TAG_NUML, 4)) {
			unsigned number;

			if (!memcmp(frame, VM_TAG_NUML, 4))
				usleep(VM_LATE_MS * 1000);
			memcpy(frame, VM_TAG_NUMB, 4);
			memset(frame + 8, 0, sizeof frame - 8);
			memcpy(&number, frame + 4, sizeof number);
			if (reply(fd, frame, sizeof frame))
				break;
			mark_replied(number);
		} else if (!memcmp(frame, VM_TAG_BIGR, 4)) {
			fd = failed_write(fd, pattern(VM_BIG_REPLY), VM_BIG_REPLY, "cut by a port reset", 0);
			dropped = 1;
		} else if (!memcmp(frame, VM_TAG_BIGI, 4)) {
			fd = failed_write(fd, pattern(VM_BIG_REPLY), VM_BIG_REPLY, "cut by SET_INTERFACE", 0);
		} else if (!memcmp(frame, VM_TAG_DROP, 4)) {
			n = read(fd, frame, sizeof frame);
			check(n == 0, "idle read ahead of the frame to drop returned %zd", n);
			if (reply_tag(fd, VM_TAG_DROP))
				break;
			usleep(VM_DROP_MS * 1000);
			dropped = 1;
		} else if (!memcmp(frame, VM_TAG_HALF, 4)) {
			half_mapped_write(fd);
		} else if (!memcmp(frame, VM_TAG_RSLT, 4)) {
			memset(frame, 0, sizeof frame);
			memcpy(frame, VM_TAG_RSLT, 4);
			snprintf((char *)frame + 4, sizeof frame - 4, "%s",
				 failures ? verdict : "PASS");
			if (reply(fd, frame, sizeof frame))
				break;
		} else if (!memcmp(frame, VM_TAG_UNCF, 4)) {
			if (reply_tag(fd, VM_TAG_UNCF))
				break;
			while ((n = read(fd, frame, sizeof frame)) == 0)
				;
			check(n < 0 && errno == EIO, "read after the host unconfigured returned %zd (%s)",
			      n, n < 0 ? strerror(errno) : "data");
			unconfigured_write(fd);
			fd = -1;
			break;
		} else {
			check(0, "unknown frame %.4s", (const char *)frame);
		}
	}
	if (fd >= 0)
		check(close(fd) == 0, "close");
	printf("vm_peer: %s\n", failures ? "FAIL" : "PASS");
	return failures ? 1 : 0;
}
