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
#define VM_ZLP_REPLY 1024		/* a whole number of packets: ends with a zero-length one */
#define VM_ECHO_FRAMES 32
#define VM_USB_VENDOR 0x1209
#define VM_USB_PRODUCT 0x0001

#define VM_TAG_ECHO "ECHO"	/* reply: "ECHR", bytes 4.. of the frame XOR 0x5A */
#define VM_TAG_IDLE "IDLE"	/* reply: "IDLE", then one timed read with no traffic */
#define VM_TAG_PART "PART"	/* reply: "PART", then one 1024-byte read that gets one frame */
#define VM_TAG_BIG  "BIG "	/* reply: VM_BIG_REPLY bytes of vm_pattern */
#define VM_TAG_ZLP  "ZLP "	/* reply: VM_ZLP_REPLY bytes of vm_pattern */
#define VM_TAG_RSLT "RSLT"	/* reply: "RSLT", then the gadget side's verdict as text */
#define VM_TAG_QUIT "QUIT"	/* reply: "QUIT"; the gadget side closes the device and ends */

static inline unsigned char vm_pattern(unsigned long i)
{
	return (unsigned char)(i * 7 + (i >> 8));
}

#endif
