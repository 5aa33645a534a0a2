/*
 * Host side of the VM test (libusb-1.0 over dummy_hcd): finds the g_vdlink
 * device, checks its descriptors and strings (endpoints IN 0x81 and OUT 0x03,
 * or the addresses the module logged it took instead), then drives the
 * gadget side (vm_peer) through the frames of vmlink.h: echo frames both
 * ways, the idle read, a read longer than the data, a 40000-byte reply in
 * 16 KiB transfers, replies of whole packets read with 512-byte buffers and
 * with larger ones (each ends where the read ends: the next reply is the
 * next transfer), a reply whose second piece the gadget side has not mapped
 * (its first piece comes, then the next reply), an unload refused while the device is open, a repeated
 * SET_CONFIGURATION and a SET_INTERFACE in the middle of the session, a host
 * that stalls (no stale reply arrives once it reads again), a port reset and
 * a SET_INTERFACE in the middle of a reply (nothing more of it arrives), a
 * port reset with a frame received and not read (the next session starts
 * without it), numbered requests whose replies must carry their own number
 * (after a host whose read timed out before its reply, from a prompt host,
 * after a host killed before it read its reply), and at the end an
 * unconfiguration the gadget side sees. Replies of one frame are read with
 * 512-byte buffers, as the PC software reads them. Prints one line per
 * check and "vm_host: PASS" or "vm_host: FAIL".
 *
 * With --pclink the gadget side is the firmware's own PC-link transport
 * (vm_firmware): the same descriptor checks with its product and serial
 * number, then PC-link frames built from their byte layout: the CH1
 * frequency read, written and read back, and a screen capture (a BMP of
 * 391734 bytes after its 512-byte header, read in 16384-byte transfers)
 * checked against its size, its CRC and the boot logo the firmware shows.
 *
 * The VM runs no udev, so libusb finds no devices by itself: the device is
 * looked up in sysfs and its usbfs node handed to libusb.
 *
 * With --send N it only sends request N, says "sent" on standard output
 * and waits to be killed: the host killed before it read its reply.
 *
 * With --race SECONDS it exchanges numbered requests with vm_peer --serve
 * while the gadget is unbound and bound again: it finds the device again
 * after each one, every reply must carry the number of the request just
 * sent (never an earlier one), and it keeps its count of pairs in the race
 * record (vmlink.h) for the unbinding side.
 *
 * Usage: vm_host PRODUCT SERIAL
 *        vm_host --pclink PRODUCT SERIAL LOGO.bmp
 *        vm_host --send N
 *        vm_host --race SECONDS
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <libusb-1.0/libusb.h>
#include <zlib.h>

#include "vmlink.h"

#define HOST_XFER 16384		/* the size of a bulk-IN read of a long reply */
#define STALL_MS 1000		/* longer than the module's write time-out */
#define STALE_MS 300
#define TIMEOUT_MS 5000
#define RACE_TIMEOUT_MS 1000	/* a transfer of the race */
#define FIND_TRIES 200		/* 100 ms apart */
#define HS_PACKET 512
#define FS_PACKET 64
#define DT_DEVICE_QUALIFIER 6
#define DT_OTHER_SPEED_CONFIG 7

static int failures;
static libusb_device_handle *h;
static unsigned char ep_in, ep_out;

static int check(int ok, const char *fmt, ...)
{
	va_list ap;

	printf("vm_host: %s ", ok ? "ok  " : "FAIL");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	fflush(stdout);
	if (!ok)
		failures++;
	return ok;
}

static int send_frame_within(const unsigned char *frame, int timeout)
{
	int done = 0, r;

	r = libusb_bulk_transfer(h, ep_out, (unsigned char *)frame, VM_FRAME_SIZE, &done, timeout);
	if (r != 0 || done != VM_FRAME_SIZE)
		return check(0, "frame %.4s sent: %s, %d bytes", frame, libusb_error_name(r), done), -1;
	return 0;
}

static int send_frame(const unsigned char *frame)
{
	return send_frame_within(frame, TIMEOUT_MS);
}

static int send_tag(const char *tag)
{
	unsigned char frame[VM_FRAME_SIZE];

	memset(frame, 0, sizeof frame);
	memcpy(frame, tag, 4);
	return send_frame(frame);
}

/* One bulk-IN transfer of up to len bytes: its length (0: nothing came
 * within a time-out shorter than TIMEOUT_MS), or -1. */
static int read_xfer(unsigned char *buf, int len, int timeout)
{
	int done = 0, r;

	r = libusb_bulk_transfer(h, ep_in, buf, len, &done, timeout);
	if (r == LIBUSB_ERROR_TIMEOUT && done == 0 && timeout < TIMEOUT_MS)
		return 0;
	if (r != 0)
		return check(0, "bulk-IN read: %s after %d bytes", libusb_error_name(r), done), -1;
	return done;
}

static int expect_tag(const char *tag)
{
	unsigned char buf[VM_FRAME_SIZE];
	int n = read_xfer(buf, sizeof buf, TIMEOUT_MS);

	if (n != VM_FRAME_SIZE || memcmp(buf, tag, 4))
		return check(0, "reply %.4s: %d bytes", tag, n), -1;
	return 0;
}

static int string_is(int index, const char *want)
{
	unsigned char s[256];
	int n = libusb_get_string_descriptor_ascii(h, index, s, sizeof s);

	return check(n >= 0 && !strcmp((char *)s, want), "string %d is \"%s\" (got \"%s\")",
		     index, want, n >= 0 ? (char *)s : libusb_error_name(n));
}

/* IN 0x81 and OUT 0x03, or the addresses the module logged it took where
 * the controller has not those. */
static void check_endpoint_addresses(void)
{
	char want[128], line[512];
	FILE *f;
	int logged = 0;

	if (ep_in == 0x81 && ep_out == 0x03) {
		check(1, "endpoints IN 0x81, OUT 0x03");
		return;
	}
	snprintf(want, sizeof want, "DDS120M*: bulk endpoints IN 0x%02x, OUT 0x%02x", ep_in, ep_out);
	f = popen("dmesg", "r");
	while (f && fgets(line, sizeof line, f))
		logged |= strstr(line, want) != NULL;
	if (f)
		pclose(f);
	check(logged, "endpoints IN 0x%02X, OUT 0x%02X, as the module logged", ep_in, ep_out);
}

static void check_descriptors(libusb_device *dev, const char *product, const char *serial)
{
	struct libusb_device_descriptor dd;
	struct libusb_config_descriptor *cfg;
	unsigned char buf[256];
	int r, i;

	libusb_get_device_descriptor(dev, &dd);
	check(dd.bDeviceClass == 0xFF && dd.bcdUSB == 0x0200 && dd.bNumConfigurations == 1,
	      "device: class 0x%02X, bcdUSB 0x%04X, %d configuration(s)",
	      dd.bDeviceClass, dd.bcdUSB, dd.bNumConfigurations);
	check(libusb_get_device_speed(dev) == LIBUSB_SPEED_HIGH, "high speed (speed code %d)",
	      libusb_get_device_speed(dev));

	r = libusb_get_active_config_descriptor(dev, &cfg);
	if (!check(r == 0, "configuration descriptor: %s", libusb_error_name(r)))
		return;
	check(cfg->bConfigurationValue == 1 && cfg->bmAttributes == 0xC0 && cfg->MaxPower == 0x80 &&
	      cfg->bNumInterfaces == 1, "configuration 1: attributes 0x%02X, power 0x%02X, %d interface(s)",
	      cfg->bmAttributes, cfg->MaxPower, cfg->bNumInterfaces);
	if (cfg->bNumInterfaces == 1 && cfg->interface[0].num_altsetting == 1) {
		const struct libusb_interface_descriptor *id = &cfg->interface[0].altsetting[0];

		check(id->bInterfaceClass == 0xFF && id->bNumEndpoints == 2,
		      "interface: class 0x%02X, %d endpoints", id->bInterfaceClass, id->bNumEndpoints);
		for (i = 0; i < id->bNumEndpoints; i++) {
			const struct libusb_endpoint_descriptor *ep = &id->endpoint[i];

			check((ep->bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK &&
			      ep->wMaxPacketSize == HS_PACKET,
			      "endpoint 0x%02X: bulk, %d bytes", ep->bEndpointAddress, ep->wMaxPacketSize);
			if (ep->bEndpointAddress & LIBUSB_ENDPOINT_IN)
				ep_in = ep->bEndpointAddress;
			else
				ep_out = ep->bEndpointAddress;
		}
	}
	libusb_free_config_descriptor(cfg);
	check(ep_in && ep_out, "one bulk-IN (0x%02X) and one bulk-OUT (0x%02X) endpoint", ep_in, ep_out);
	check_endpoint_addresses();

	/* The full-speed pair, asked for as the other speed's configuration. */
	r = libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
				    DT_OTHER_SPEED_CONFIG << 8, 0, buf, sizeof buf, TIMEOUT_MS);
	check(r == 32 && buf[1] == DT_OTHER_SPEED_CONFIG &&
	      buf[18 + 4] + 256 * buf[18 + 5] == FS_PACKET && buf[25 + 4] + 256 * buf[25 + 5] == FS_PACKET &&
	      buf[18 + 2] == ep_in && buf[25 + 2] == ep_out,
	      "other-speed configuration: %d bytes, type %d, full-speed packets at the same addresses",
	      r, r > 1 ? buf[1] : -1);
	r = libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
				    DT_DEVICE_QUALIFIER << 8, 0, buf, sizeof buf, TIMEOUT_MS);
	check(r == 10 && buf[1] == DT_DEVICE_QUALIFIER && buf[8] == 1,
	      "device qualifier: %d bytes", r);

	string_is(dd.iManufacturer, "DDS");
	string_is(dd.iProduct, product);
	string_is(dd.iSerialNumber, serial);
	string_is(4, product);
	string_is(5, product);
}

/* n echo frames, each reply read as the next transfer: how many came back
 * intact, up to the first that did not. */
static int echo_count(int n)
{
	unsigned char frame[VM_FRAME_SIZE], buf[VM_FRAME_SIZE];
	int k, i, good = 0;

	for (k = 0; k < n; k++) {
		memcpy(frame, VM_TAG_ECHO, 4);
		for (i = 4; i < VM_FRAME_SIZE; i++)
			frame[i] = (unsigned char)rand();
		if (send_frame(frame) || read_xfer(buf, sizeof buf, TIMEOUT_MS) != VM_FRAME_SIZE)
			break;
		if (memcmp(buf, "ECHR", 4))
			break;
		for (i = 4; i < VM_FRAME_SIZE && buf[i] == (frame[i] ^ 0x5A); i++)
			;
		if (i < VM_FRAME_SIZE)
			break;
		good++;
	}
	return good;
}

static void echo_frames(const char *when)
{
	int good = echo_count(VM_ECHO_FRAMES);

	check(good == VM_ECHO_FRAMES, "%d of %d echo frames answered intact %s", good, VM_ECHO_FRAMES, when);
}

/* A reply of len bytes of vm_pattern read in transfers of up to xfer bytes:
 * the number of transfers, or -1 when the data or their sizes are wrong. */
static int read_pattern(int len, int xfer)
{
	static unsigned char buf[VM_BIG_REPLY];
	int n, k = 0, pos = 0, i;

	while (pos < len) {
		n = read_xfer(buf, xfer, TIMEOUT_MS);
		if (n <= 0 || pos + n > len || (n < xfer && pos + n < len))
			return -1;
		for (i = 0; i < n; i++)
			if (buf[i] != vm_pattern(pos + i))
				return -1;
		pos += n;
		k++;
	}
	return k;
}

static void big_reply(void)
{
	int k;

	if (send_tag(VM_TAG_BIG))
		return;
	k = read_pattern(VM_BIG_REPLY, HOST_XFER);
	check(k == 3, "%d-byte reply in %d transfers 16384 + 16384 + 7232, data intact", VM_BIG_REPLY, k);
}

/* Replies of whole packets end where the host's read ends: the next reply
 * is the next transfer (no zero-length packet in between). */
static void whole_packet_replies(void)
{
	static const struct {
		int len, xfer, xfers;
	} cases[] = {
		{ 512, 512, 1 }, { 1024, 512, 2 }, { 1024, 1024, 1 }, { 2 * HOST_XFER, HOST_XFER, 2 },
	};
	unsigned char frame[VM_FRAME_SIZE];
	unsigned i;
	int k;

	for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
		memset(frame, 0, sizeof frame);
		memcpy(frame, VM_TAG_PKTS, 4);
		frame[4] = (unsigned char)cases[i].len;
		frame[5] = (unsigned char)(cases[i].len >> 8);
		if (send_frame(frame))
			return;
		k = read_pattern(cases[i].len, cases[i].xfer);
		check(k == cases[i].xfers && echo_count(1) == 1,
		      "%d-byte reply read in %d transfers of %d bytes (got %d), the next reply next",
		      cases[i].len, cases[i].xfers, cases[i].xfer, k);
	}
}

/* A reply the gadget side wrote from two pieces, the second not mapped: the
 * first piece comes, then the next reply. */
static void half_mapped_reply(void)
{
	int k;

	if (send_tag(VM_TAG_HALF))
		return;
	k = read_pattern(VM_HALF_PIECE, HOST_XFER);
	check(k == 1 && echo_count(1) == 1,
	      "a reply whose second piece is not mapped: its first %d bytes in %d transfer(s), the next reply next",
	      VM_HALF_PIECE, k);
}

static void timed_reads(void)
{
	unsigned char frame[VM_FRAME_SIZE];
	int i;

	/* The gadget side times one read while nothing is sent. */
	if (send_tag(VM_TAG_IDLE) || expect_tag(VM_TAG_IDLE))
		return;
	usleep(1500 * 1000);
	/* It reads 1024 bytes while only one frame comes. */
	if (send_tag(VM_TAG_PART) || expect_tag(VM_TAG_PART))
		return;
	for (i = 0; i < VM_FRAME_SIZE; i++)
		frame[i] = vm_pattern(i);
	send_frame(frame);
	usleep(1500 * 1000);
}

static void reconfigure(void)
{
	int r;

	libusb_release_interface(h, 0);
	/* The same configuration again: the host resets both pipes. */
	r = libusb_set_configuration(h, 1);
	check(r == 0, "SET_CONFIGURATION 1 repeated: %s", libusb_error_name(r));
	r = libusb_claim_interface(h, 0);
	check(r == 0, "interface claimed again: %s", libusb_error_name(r));
	echo_frames("after the repeated SET_CONFIGURATION");
	/* The same alternate setting again: the same reset. */
	r = libusb_set_interface_alt_setting(h, 0, 0);
	check(r == 0, "SET_INTERFACE 0: %s", libusb_error_name(r));
	echo_frames("after SET_INTERFACE");
}

/* A reply the host does not fetch, then a request whose reply times out on
 * the gadget side: once the host reads again, neither comes late. */
static void stalled_host(void)
{
	unsigned char buf[VM_FRAME_SIZE];
	int n;

	if (send_tag(VM_TAG_STAL) || send_tag(VM_TAG_STL2))
		return;
	usleep(STALL_MS * 1000);
	n = read_xfer(buf, sizeof buf, STALE_MS);
	check(n == 0, "after a stall no stale reply arrives (got %d bytes%s%.4s)", n,
	      n > 0 ? ": " : "", n > 0 ? (char *)buf : "");
	echo_frames("after the stall");
}

/* A port reset: the session starts afresh; the interface is claimed again. */
static int reset_port(const char *when)
{
	int r = libusb_reset_device(h);

	if (!check(r == 0, "port reset %s: %s", when, libusb_error_name(r)))
		return -1;
	libusb_release_interface(h, 0);
	r = libusb_claim_interface(h, 0);
	return check(r == 0, "interface claimed after the reset: %s", libusb_error_name(r)) ? 0 : -1;
}

/* A port reset (BIGR) or a SET_INTERFACE (BIGI) after the first transfer of
 * a long reply: nothing more of the cut reply arrives, the next requests get
 * their own replies. */
static void reply_cut(const char *tag, int port_reset)
{
	const char *how = port_reset ? "a port reset" : "SET_INTERFACE 0";
	unsigned char buf[HOST_XFER];
	char when[80];
	int n, r;

	if (send_tag(tag))
		return;
	n = read_xfer(buf, HOST_XFER, TIMEOUT_MS);
	check(n == HOST_XFER, "first transfer of the reply cut by %s: %d bytes", how, n);
	snprintf(when, sizeof when, "after %s in the middle of a reply", how);
	if (port_reset) {
		if (reset_port("in the middle of a reply"))
			return;
	} else {
		r = libusb_set_interface_alt_setting(h, 0, 0);
		check(r == 0, "SET_INTERFACE 0 in the middle of a reply: %s", libusb_error_name(r));
	}
	echo_frames(when);
}

/* A frame the gadget received but did not read when the port is reset: the
 * new session starts without it (the gadget side reports one it reads). */
static void reset_drops_unread_frame(void)
{
	unsigned char frame[VM_FRAME_SIZE];

	if (send_tag(VM_TAG_DROP) || expect_tag(VM_TAG_DROP))
		return;
	memset(frame, 0, sizeof frame);
	memcpy(frame, VM_TAG_OLD, 4);
	if (send_frame(frame) || reset_port("with a frame received and not read"))
		return;
	echo_frames("after a reset that dropped a frame not read");
}

static int send_numbered(const char *tag, unsigned n)
{
	unsigned char frame[VM_FRAME_SIZE];

	memset(frame, 0, sizeof frame);
	memcpy(frame, tag, 4);
	memcpy(frame + 4, &n, sizeof n);
	return send_frame(frame);
}

/* The number of the reply read within timeout ms, 0 when none came. */
static unsigned numbered_reply(int timeout)
{
	unsigned char buf[VM_FRAME_SIZE];
	unsigned n = 0;
	int r = read_xfer(buf, sizeof buf, timeout);

	if (r == VM_FRAME_SIZE && !memcmp(buf, VM_TAG_NUMB, 4))
		memcpy(&n, buf + 4, sizeof n);
	else if (r > 0)
		check(0, "numbered reply: %d bytes, %.4s", r, (char *)buf);
	return n;
}

/* Request n sent by another host process, which is killed once the gadget
 * side's write of the reply returned (its marker file made) and before it
 * reads the reply; the interface is this process's again afterwards. */
static void killed_host(const char *self, unsigned n)
{
	char arg[16], line[160] = "", marker[64];
	int out[2], r, waited;
	pid_t pid;
	FILE *f;

	libusb_release_interface(h, 0);
	snprintf(arg, sizeof arg, "%u", n);
	snprintf(marker, sizeof marker, VM_REPLIED, n);
	unlink(marker);
	if (pipe(out) != 0)
		return (void)check(0, "pipe");
	pid = fork();
	if (pid == 0) {
		dup2(out[1], 1);
		close(out[0]);
		execl(self, self, "--send", arg, (char *)NULL);
		_exit(127);
	}
	close(out[1]);
	f = fdopen(out[0], "r");
	while (f && fgets(line, sizeof line, f) && strcmp(line, "sent\n"))
		;
	if (strcmp(line, "sent\n"))
		check(0, "host process sending request %u did not send it", n);
	for (waited = 0; access(marker, F_OK) != 0 && waited < TIMEOUT_MS; waited += 10)
		usleep(10 * 1000);
	check(access(marker, F_OK) == 0, "the reply to request %u written before its host is killed", n);
	kill(pid, SIGKILL);
	waitpid(pid, NULL, 0);
	if (f)
		fclose(f);
	r = libusb_claim_interface(h, 0);
	check(r == 0, "interface claimed after the killed host: %s", libusb_error_name(r));
}

/* Every reply carries its own request's number, whatever became of the
 * replies before it. */
static void numbered_replies(const char *self)
{
	unsigned got, n;

	/* A host whose read times out before the reply comes; its next
	 * request goes once the reply was written, before the module's
	 * write time-out, then one after it. */
	if (send_numbered(VM_TAG_NUML, 1))
		return;
	got = numbered_reply(VM_LATE_MS / 2);
	check(got == 0, "request 1: nothing within %d ms (got %u)", VM_LATE_MS / 2, got);
	usleep((VM_LATE_MS / 2 + 100) * 1000);
	if (send_numbered(VM_TAG_NUMB, 2))
		return;
	got = numbered_reply(TIMEOUT_MS);
	check(got == 2, "request 2 after a reply the host did not wait for: reply %u", got);
	if (send_numbered(VM_TAG_NUML, 3))
		return;
	numbered_reply(VM_LATE_MS / 2);
	usleep((VM_LATE_MS + 500) * 1000);
	if (send_numbered(VM_TAG_NUMB, 4))
		return;
	got = numbered_reply(TIMEOUT_MS);
	check(got == 4, "request 4 well after a reply the host did not wait for: reply %u", got);
	/* A prompt host. */
	for (n = 5; n <= 8; n++) {
		if (send_numbered(VM_TAG_NUMB, n))
			return;
		got = numbered_reply(TIMEOUT_MS);
		if (got != n)
			break;
	}
	if (n == 9)
		check(1, "prompt requests 5 to 8 answered in turn");
	else
		check(0, "prompt request %u: reply %u", n, got);
	/* A host killed before it read its reply, then the next host. */
	killed_host(self, 9);
	if (send_numbered(VM_TAG_NUMB, 10))
		return;
	got = numbered_reply(TIMEOUT_MS);
	check(got == 10, "request 10 after a host killed before its reply: reply %u", got);
}

/* The host unconfigures the device; the gadget side sees it and stops. */
static void unconfigure(void)
{
	int r, config = -1;

	if (send_tag(VM_TAG_UNCF) || expect_tag(VM_TAG_UNCF))
		return;
	libusb_release_interface(h, 0);
	r = libusb_set_configuration(h, -1);
	check(r == 0, "unconfigured: %s", libusb_error_name(r));
	r = libusb_get_configuration(h, &config);
	check(r == 0 && config == 0, "configuration now %d: %s", config, libusb_error_name(r));
}

/* ---- PC-link frames (--pclink) ---- */

#define PCL_HEAD 0x55AA
#define PCL_WRITE_PARAM 4
#define PCL_READ_PARAM 5
#define PCL_READ_SCREEN 10
#define PCL_ADDR_FREQ 0x8017		/* the channel's frequency, a double */
#define PCL_FREQ 2500.5			/* Hz, written first; then PCL_FREQ2 */
#define PCL_FREQ2 1234.25
#define PCL_HEADER 10			/* head, command, channel, address, size */
#define PCL_FIRST_MS 20000		/* the firmware opens its device 2 s after its start */
#define LCD_W 480
#define LCD_H 272
#define BMP_HEADER 54
#define SCREEN_BMP (BMP_HEADER + LCD_W * LCD_H * 3)

static unsigned get16(const unsigned char *p)
{
	return p[0] | p[1] << 8;
}

static unsigned get32(const unsigned char *p)
{
	return get16(p) | (unsigned)get16(p + 2) << 16;
}

static void put16(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
}

/* One command frame sent, its 512-byte reply read: the reply's status, or
 * -1000 when there was none. *value is the double after the header. */
static int pcl_command(unsigned cmd, unsigned addr, const void *payload, size_t n, double *value,
		       int timeout)
{
	unsigned char frame[VM_FRAME_SIZE], buf[VM_FRAME_SIZE];
	int r;

	memset(frame, 0, sizeof frame);
	put16(frame, PCL_HEAD);
	put16(frame + 2, cmd);
	put16(frame + 6, addr);
	memcpy(frame + PCL_HEADER, payload, n);
	if (send_frame_within(frame, timeout))
		return -1000;
	r = read_xfer(buf, sizeof buf, TIMEOUT_MS);
	if (r != VM_FRAME_SIZE || get16(buf) != PCL_HEAD || get16(buf + 2) != cmd) {
		check(0, "reply to command %u: %d bytes", cmd, r);
		return -1000;
	}
	if (value)
		memcpy(value, buf + PCL_HEADER, sizeof *value);
	return (short)get16(buf + 8);
}

/* The CH1 frequency read, set to want, read back. */
static void pclink_params(double want, int first_timeout)
{
	double v = 0, before = 0;
	int st;

	st = pcl_command(PCL_READ_PARAM, PCL_ADDR_FREQ, NULL, 0, &before, first_timeout);
	check(st == 0 && before != want, "READ_PARAM CH1 frequency: status %d, %g Hz", st, before);
	st = pcl_command(PCL_WRITE_PARAM, PCL_ADDR_FREQ, &want, sizeof want, &v, TIMEOUT_MS);
	check(st == 0 && v == want, "WRITE_PARAM CH1 frequency %g Hz: status %d, %g", want, st, v);
	st = pcl_command(PCL_READ_PARAM, PCL_ADDR_FREQ, NULL, 0, &v, TIMEOUT_MS);
	check(st == 0 && v == want, "READ_PARAM CH1 frequency: status %d, %g Hz (written %g)", st, v, want);
}

/* CRC-32 of every second byte, the capture's check value. */
static unsigned even_crc(const unsigned char *p, size_t n)
{
	uLong crc = crc32(0, Z_NULL, 0);
	size_t i;

	for (i = 0; i < n; i += 2)
		crc = crc32(crc, p + i, 1);
	return (unsigned)crc;
}

/* The pixel (x, y), counted from the top-left, of a 24-bit BMP image. */
static const unsigned char *bmp_pixel(const unsigned char *bmp, int x, int y)
{
	int h = (int)get32(bmp + 22), w = (int)get32(bmp + 18);
	int row = h > 0 ? h - 1 - y : y;

	return bmp + get32(bmp + 10) + (size_t)row * ((w * 3 + 3) & ~3) + (size_t)x * 3;
}

static int bmp_is_screen(const unsigned char *bmp, size_t n)
{
	int h;

	if (n < BMP_HEADER || bmp[0] != 'B' || bmp[1] != 'M')
		return 0;
	h = (int)get32(bmp + 22);
	return get32(bmp + 18) == LCD_W && (h == LCD_H || h == -LCD_H) && get16(bmp + 28) == 24 &&
	       get32(bmp + 10) + (size_t)LCD_W * 3 * LCD_H <= n;
}

static unsigned char *read_file(const char *path, size_t *n)
{
	FILE *f = fopen(path, "rb");
	unsigned char *data = NULL;
	long len;

	*n = 0;
	if (!f)
		return NULL;
	if (fseek(f, 0, SEEK_END) == 0 && (len = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
		data = malloc((size_t)len);
		if (data && fread(data, 1, (size_t)len, f) == (size_t)len)
			*n = (size_t)len;
	}
	fclose(f);
	return data;
}

/* The screen capture: a BMP of the boot screen, read in 16 KiB transfers. */
static void pclink_screen(const char *logo_path)
{
	static unsigned char image[SCREEN_BMP + HOST_XFER];
	unsigned char frame[VM_FRAME_SIZE], buf[VM_FRAME_SIZE], *logo;
	unsigned size, crc, pos = 0;
	int n, xfers = 0, short_xfers = 0, last = 0, x, y, differ = 0;
	size_t logo_n;

	memset(frame, 0, sizeof frame);
	put16(frame, PCL_HEAD);
	put16(frame + 2, PCL_READ_SCREEN);
	memcpy(frame + PCL_HEADER, "bmp", 3);
	if (send_frame(frame))
		return;
	n = read_xfer(buf, sizeof buf, TIMEOUT_MS);
	if (!check(n == VM_FRAME_SIZE && get16(buf) == PCL_HEAD && get16(buf + 2) == PCL_READ_SCREEN,
		   "READ_SCREEN header: %d bytes", n))
		return;
	size = get32(buf + 4);
	crc = get32(buf + 8);
	if (!check(size == SCREEN_BMP, "capture of %u bytes announced (a %d x %d BMP has %d)",
		   size, LCD_W, LCD_H, SCREEN_BMP))
		return;
	while (pos < size) {
		n = read_xfer(image + pos, HOST_XFER, TIMEOUT_MS);
		if (n <= 0)
			break;
		pos += (unsigned)n;
		xfers++;
		short_xfers += n < HOST_XFER;
		last = n;
	}
	check(pos == size && short_xfers == 1 && last == (int)(size % HOST_XFER),
	      "capture read in %d transfers of %d bytes, the last %d (%u of %u bytes)",
	      xfers, HOST_XFER, last, pos, size);
	if (pos != size)
		return;
	check(even_crc(image, size) == crc, "capture CRC 0x%08X (computed 0x%08X)", crc, even_crc(image, size));

	logo = read_file(logo_path, &logo_n);
	if (check(bmp_is_screen(image, size) && logo && bmp_is_screen(logo, logo_n),
		  "capture and %s are %d x %d 24-bit BMPs", logo_path, LCD_W, LCD_H)) {
		for (y = 0; y < LCD_H; y++)
			for (x = 0; x < LCD_W; x++)
				differ += memcmp(bmp_pixel(image, x, y), bmp_pixel(logo, x, y), 3) != 0;
		check(differ == 0, "capture shows the boot logo (%d of %d pixels differ)", differ, LCD_W * LCD_H);
	}
	free(logo);
}

static unsigned read_sysfs(const char *dir, const char *name, int base)
{
	char path[512], text[32] = "";
	FILE *f;

	snprintf(path, sizeof path, "/sys/bus/usb/devices/%s/%s", dir, name);
	f = fopen(path, "r");
	if (!f)
		return 0;
	if (!fgets(text, sizeof text, f))
		text[0] = 0;
	fclose(f);
	return (unsigned)strtoul(text, NULL, base);
}

/* The usbfs node of the first device with the test's ids, opened; or -1. */
static int open_usbfs_node(void)
{
	struct dirent *e;
	DIR *d = opendir("/sys/bus/usb/devices");
	int fd = -1;

	while (d && fd < 0 && (e = readdir(d))) {
		char node[64];

		if (read_sysfs(e->d_name, "idVendor", 16) != VM_USB_VENDOR ||
		    read_sysfs(e->d_name, "idProduct", 16) != VM_USB_PRODUCT)
			continue;
		snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
			 read_sysfs(e->d_name, "busnum", 10), read_sysfs(e->d_name, "devnum", 10));
		fd = open(node, O_RDWR);
	}
	if (d)
		closedir(d);
	return fd;
}

/* ---- The unbind race (--race) ---- */

static long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* The endpoints of the active configuration's interface 0. */
static int find_endpoints(libusb_device *dev)
{
	struct libusb_config_descriptor *cfg;
	const struct libusb_interface_descriptor *id;
	int i;

	ep_in = ep_out = 0;
	if (libusb_get_active_config_descriptor(dev, &cfg) != 0)
		return -1;
	if (cfg->bNumInterfaces >= 1 && cfg->interface[0].num_altsetting >= 1) {
		id = &cfg->interface[0].altsetting[0];
		for (i = 0; i < id->bNumEndpoints; i++) {
			if (id->endpoint[i].bEndpointAddress & LIBUSB_ENDPOINT_IN)
				ep_in = id->endpoint[i].bEndpointAddress;
			else
				ep_out = id->endpoint[i].bEndpointAddress;
		}
	}
	libusb_free_config_descriptor(cfg);
	return ep_in && ep_out ? 0 : -1;
}

/* One session on the device found now, until a transfer fails or the race
 * ends: the pairs it completed, -1 when a reply answered another request. */
static long race_session(int fd, unsigned *number, long end, struct vm_race_record *rec)
{
	unsigned char frame[VM_FRAME_SIZE], buf[VM_FRAME_SIZE];
	long pairs = 0;
	unsigned got;
	int done, r;

	if (libusb_wrap_sys_device(NULL, fd, &h) != 0)
		return 0;
	if (find_endpoints(libusb_get_device(h)) != 0 || libusb_claim_interface(h, 0) != 0)
		goto out;
	while (now_ms() < end) {
		memset(frame, 0, sizeof frame);
		memcpy(frame, VM_TAG_NUMB, 4);
		++*number;
		memcpy(frame + 4, number, sizeof *number);
		r = libusb_bulk_transfer(h, ep_out, frame, VM_FRAME_SIZE, &done, RACE_TIMEOUT_MS);
		if (r != 0 || done != VM_FRAME_SIZE)
			break;
		r = libusb_bulk_transfer(h, ep_in, buf, sizeof buf, &done, RACE_TIMEOUT_MS);
		if (r != 0)
			break;
		got = 0;
		if (done == VM_FRAME_SIZE && !memcmp(buf, VM_TAG_NUMB, 4))
			memcpy(&got, buf + 4, sizeof got);
		if (got != *number) {
			check(0, "race: request %u answered by %d bytes, %.4s %u", *number, done, (char *)buf, got);
			pairs = -1;
			break;
		}
		pairs++;
		__atomic_store_n(&rec->last_ms, now_ms(), __ATOMIC_SEQ_CST);
		__atomic_add_fetch(&rec->pairs, 1, __ATOMIC_SEQ_CST);
	}
	libusb_release_interface(h, 0);
out:
	libusb_close(h);
	h = NULL;
	return pairs;
}

static int race(int seconds)
{
	long end = now_ms() + seconds * 1000L, pairs = 0, n;
	int sessions = 0, cut = 0, fd;
	unsigned number = 0;
	struct vm_race_record *rec;
	void *p = MAP_FAILED;

	fd = open(VM_RACE_RECORD, O_RDWR | O_CREAT, 0644);
	if (fd >= 0 && ftruncate(fd, sizeof *rec) == 0)
		p = mmap(NULL, sizeof *rec, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (fd >= 0)
		close(fd);
	if (!check(p != MAP_FAILED, "race record %s mapped", VM_RACE_RECORD))
		return 1;
	rec = p;
	while (now_ms() < end && !failures) {
		fd = open_usbfs_node();
		if (fd < 0) {
			usleep(10 * 1000);
			continue;
		}
		n = race_session(fd, &number, end, rec);
		close(fd);
		if (n < 0)
			break;
		sessions += n > 0;
		cut += n > 0 && now_ms() < end;
		pairs += n;
	}
	check(pairs > 0, "race: %ld request/reply pairs in %d sessions (%d cut after a pair), each reply its "
	      "request's", pairs, sessions, cut);
	printf("vm_host: %s\n", failures ? "FAIL" : "PASS");
	return failures ? 1 : 0;
}

int main(int argc, char **argv)
{
	libusb_device *dev = NULL;
	unsigned char buf[VM_FRAME_SIZE];
	int r, tries, fd = -1;
	const int pclink = argc == 5 && !strcmp(argv[1], "--pclink");
	const int send_only = argc == 3 && !strcmp(argv[1], "--send");
	const int racing = argc == 3 && !strcmp(argv[1], "--race");
	const char *product = argv[pclink ? 2 : 1], *serial = argv[pclink ? 3 : 2];

	if (argc != 3 && !pclink) {
		fprintf(stderr, "usage: vm_host PRODUCT SERIAL\n       vm_host --pclink PRODUCT SERIAL LOGO.bmp\n"
			"       vm_host --send N\n       vm_host --race SECONDS\n");
		return 2;
	}
	libusb_set_option(NULL, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
	r = libusb_init(NULL);
	if (r) {
		printf("vm_host: FAIL libusb_init: %s\n", libusb_error_name(r));
		return 1;
	}
	if (racing) {
		r = race(atoi(argv[2]));
		libusb_exit(NULL);
		return r;
	}
	for (tries = 0; fd < 0 && tries < FIND_TRIES; tries++) {
		fd = open_usbfs_node();
		if (fd < 0)
			usleep(100 * 1000);
	}
	if (!check(fd >= 0, "device %04x:%04x found", VM_USB_VENDOR, VM_USB_PRODUCT))
		goto out;
	r = libusb_wrap_sys_device(NULL, fd, &h);
	if (!check(r == 0, "device opened: %s", libusb_error_name(r)))
		goto out;
	dev = libusb_get_device(h);
	if (send_only) {
		struct libusb_config_descriptor *cfg;
		const struct libusb_interface_descriptor *id;

		if (libusb_get_active_config_descriptor(dev, &cfg) != 0)
			return 1;
		id = &cfg->interface[0].altsetting[0];
		for (r = 0; r < id->bNumEndpoints; r++)
			if (!(id->endpoint[r].bEndpointAddress & LIBUSB_ENDPOINT_IN))
				ep_out = id->endpoint[r].bEndpointAddress;
		libusb_free_config_descriptor(cfg);
		if (libusb_claim_interface(h, 0) != 0 ||
		    send_numbered(VM_TAG_NUMB, (unsigned)strtoul(argv[2], NULL, 10)))
			return 1;
		printf("sent\n");
		fflush(stdout);
		pause();
		return 0;
	}

	check_descriptors(dev, product, serial);
	r = libusb_control_transfer(h, LIBUSB_RECIPIENT_INTERFACE, LIBUSB_REQUEST_SET_INTERFACE,
				    1, 0, NULL, 0, TIMEOUT_MS);
	check(r == LIBUSB_ERROR_PIPE, "SET_INTERFACE alternate 1 stalls: %s", libusb_error_name(r));
	r = libusb_claim_interface(h, 0);
	if (!check(r == 0 && ep_in && ep_out, "interface 0 claimed: %s", libusb_error_name(r)))
		goto out;

	if (pclink) {
		pclink_params(PCL_FREQ, PCL_FIRST_MS);
		pclink_screen(argv[4]);
		/* Still in step after the long reply. */
		pclink_params(PCL_FREQ2, TIMEOUT_MS);
		libusb_release_interface(h, 0);
		goto out;
	}
	echo_frames("");
	timed_reads();
	big_reply();
	whole_packet_replies();
	half_mapped_reply();
	r = system("rmmod g_vdlink 2>/dev/null");
	check(r != 0, "unload refused while the device is open (rmmod status %d)", r);
	reconfigure();
	stalled_host();
	reply_cut(VM_TAG_BIGR, 1);
	reply_cut(VM_TAG_BIGI, 0);
	reset_drops_unread_frame();
	numbered_replies(argv[0]);

	if (send_tag(VM_TAG_RSLT) == 0) {
		r = read_xfer(buf, sizeof buf, TIMEOUT_MS);
		check(r == VM_FRAME_SIZE && !memcmp(buf, VM_TAG_RSLT, 4) && !strcmp((char *)buf + 4, "PASS"),
		      "gadget side: %s", r == VM_FRAME_SIZE ? (char *)buf + 4 : "no verdict");
	}
	unconfigure();
out:
	if (h)
		libusb_close(h);
	libusb_exit(NULL);
	if (fd >= 0)
		close(fd);
	printf("vm_host: %s\n", failures ? "FAIL" : "PASS");
	return failures ? 1 : 0;
}
