/*
 * The frames the VM test's two sides exchange over g_vdlink: the gadget side
 * (vm_peer, standing for the firmware's USB PC-link transport) answers the
 * host side (vm_host) frame by frame. Every host frame is 512 bytes; its first
 * four bytes name the step.
 */
#ifndef VMLINK_H
#define VMLINK_H

#define VM_FRAME_SIZE 512
#define VM_BIG_REPLY 40000		/* sent in one write, read as 16384 + 16384 + 7232 */
#define VM_ECHO_FRAMES 32
#define VM_USB_VENDOR 0x1209
#define VM_USB_PRODUCT 0x0001

#define VM_TAG_ECHO "ECHO"	/* reply: "ECHR", bytes 4.. of the frame XOR 0x5A */
#define VM_TAG_IDLE "IDLE"	/* reply: "IDLE", then one timed read with no traffic */
#define VM_TAG_PART "PART"	/* reply: "PART", then one 1024-byte read that gets one frame */
#define VM_TAG_BIG  "BIG "	/* reply: VM_BIG_REPLY bytes of vm_pattern */
#define VM_TAG_PKTS "PKTS"	/* reply: as many bytes of vm_pattern as bytes 4-7 say
				 * (little-endian): whole packets, no zero-length one */
#define VM_TAG_STAL "STAL"	/* reply: "STAL", which the host does not fetch */
#define VM_TAG_STL2 "STL2"	/* reply: VM_STALL_REPLY bytes, which the host does not
				 * fetch: the write times out waiting for its first piece
				 * to go, while a reader waits, which returns the
				 * failure at once; the gadget side reopens the device */
#define VM_STALL_REPLY 32768
#define VM_TAG_BIGR "BIGR"	/* reply: VM_BIG_REPLY bytes; the host resets the port
				 * after the first transfer: the write fails, the gadget
				 * side reopens the device */
#define VM_TAG_BIGI "BIGI"	/* reply: VM_BIG_REPLY bytes; the host sets its interface
				 * again after the first transfer: the write fails and
				 * nothing more of it comes; the gadget side reopens */
#define VM_TAG_DROP "DROP"	/* reply: "DROP" after one idle read, whose request stays
				 * queued; then the gadget side reads nothing for
				 * VM_DROP_MS while the host sends a frame (VM_TAG_OLD),
				 * which completes unread, and resets the port: the next
				 * session starts without that frame */
#define VM_TAG_OLD  "OLD!"
#define VM_DROP_MS 3000
#define VM_TAG_NUMB "NUMB"	/* reply: "NUMB" and the request's number (bytes 4-7) */
#define VM_TAG_NUML "NUML"	/* the same reply, VM_LATE_MS late */
#define VM_REPLIED "/tmp/vm_replied.%u"	/* made by the gadget side once its write
					 * of the reply to request N returned */
#define VM_LATE_MS 600
#define VM_TAG_RSLT "RSLT"	/* reply: "RSLT", then the gadget side's verdict as text */
#define VM_TAG_UNCF "UNCF"	/* reply: "UNCF"; the host unconfigures the device: the
				 * gadget side's next read fails; it opens the device
				 * again and, with a reader waiting, a write fails (not
				 * configured), which the reader returns at once; it
				 * closes the device and ends */
#define VM_TAG_HALF "HALF"	/* reply: the first VM_HALF_PIECE bytes of vm_pattern,
				 * from a write of two pieces whose second is not
				 * mapped (the write returns the first) */
#define VM_HALF_PIECE 16384

/* The unbind race: the host exchanges numbered requests (VM_TAG_NUMB) with
 * vm_peer --serve while vm_peer --unbind-traffic unbinds at random moments;
 * the host keeps its count of request/reply pairs and the time of the last
 * (CLOCK_MONOTONIC, ms) in a file both map. An unbind falls in mid-traffic
 * when a pair was completed since the host configured the device and within
 * VM_MID_TRAFFIC_MS before it. */
#define VM_RACE_RECORD "/tmp/vm_race"
#define VM_MID_TRAFFIC_MS 100
#define VM_UNBIND_MIN_MS 100
#define VM_UNBIND_MAX_MS 600
struct vm_race_record {
	long pairs;
	long last_ms;
};

static inline unsigned char vm_pattern(unsigned long i)
{
	return (unsigned char)(i * 7 + (i >> 8));
}

#endif
