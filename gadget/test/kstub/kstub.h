/*
 * Stand-in for the kernel and gadget-framework declarations that g_vdlink
 * uses, so that the module's source compiles as user-space C and its request
 * and read/write logic runs in unit tests. Written for these tests: only what
 * the module needs, with the framework's names and calling conventions. The
 * fake controller behind it (kstub.cpp) records what the module does, plays
 * the host, and stands in for sleeping (see kstub_wait).
 *
 * KSTUB_API selects the gadget API: 601 (current kernels, the default), 519
 * (the registration renamed usb_gadget_register_driver, with the module's
 * owner and name), 518 (the one-argument usb_gadget_probe_driver) or 302
 * (Linux 3.2: the driver's speed field, bind passed at registration, the
 * dual-speed bit of the gadget).
 *
 * Locks, atomics and wait queues are real, so that tests may run the
 * module's entry points from several threads (kstub::Threaded); by default
 * one thread runs everything and sleeps are simulated.
 */
#ifndef KSTUB_H
#define KSTUB_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KSTUB_API
#define KSTUB_API 601
#endif
#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#define LINUX_VERSION_CODE KERNEL_VERSION(KSTUB_API / 100, KSTUB_API % 100, 0)

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint16_t __le16;
typedef long long kstub_loff_t;
#define loff_t kstub_loff_t
typedef unsigned gfp_t;

#define __user
#ifndef __cplusplus
/* The module's section markers (C only: C++ system headers use these names). */
#define __init
#define __exit
#endif
#define GFP_KERNEL 0u
#define GFP_ATOMIC 1u
#define ERESTARTSYS 512

#define cpu_to_le16(x) ((__le16)(x))
#define le16_to_cpu(x) ((u16)(x))
#define min_t(type, a, b) ((type)(a) < (type)(b) ? (type)(a) : (type)(b))
#define container_of(ptr, type, member) ((type *)((char *)(ptr) - offsetof(type, member)))

/* Module boilerplate: parameters and entry points become plain functions. */
struct module { int unused; };
extern struct module kstub_this_module;
#define THIS_MODULE (&kstub_this_module)
#define KSTUB_DECL_END extern int kstub_declaration_end
#define MODULE_DESCRIPTION(x) KSTUB_DECL_END
#define MODULE_VERSION(x) KSTUB_DECL_END
#define MODULE_LICENSE(x) KSTUB_DECL_END
#define MODULE_PARM_DESC(name, text) KSTUB_DECL_END
typedef char *charp;
#define module_param(name, type, perm) \
	type *kstub_param_##name(void); \
	type *kstub_param_##name(void) { return &name; } KSTUB_DECL_END
#define module_init(fn) int kstub_module_init(void) { return fn(); } KSTUB_DECL_END
#define module_exit(fn) void kstub_module_exit(void) { fn(); } KSTUB_DECL_END
int kstub_module_init(void);
void kstub_module_exit(void);
char **kstub_param_Product(void);
char **kstub_param_Serial(void);

#define KERN_INFO "<6>"
#define KERN_ERR "<3>"
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
struct device { int unused; };
#define dev_err(dev, ...) ((void)(dev), printk(KERN_ERR __VA_ARGS__))

void *kmalloc(size_t size, gfp_t flags);
void *kzalloc(size_t size, gfp_t flags);
void kfree(const void *p);

/* User memory: kstub_bad_user is an address range copies fault on, and so is
 * the second half of kstub_half_bad_user (KSTUB_HALF_BAD bytes, the first
 * half readable: a buffer whose end is not mapped); a copy from or to
 * kstub_held_user waits until the test lets it go (as one from memory the
 * caller's process holds back), see kstub::ReleaseUserCopies. */
#define KSTUB_HALF_BAD (2 * 16384)
extern char kstub_bad_user[];
extern char kstub_half_bad_user[];
extern char kstub_held_user[];
unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);
unsigned long copy_from_user(void *to, const void __user *from, unsigned long n);

typedef struct { int counter; } atomic_t;
static inline void atomic_set(atomic_t *v, int i) { __atomic_store_n(&v->counter, i, __ATOMIC_SEQ_CST); }
static inline int atomic_read(const atomic_t *v) { return __atomic_load_n(&v->counter, __ATOMIC_SEQ_CST); }
static inline int atomic_inc_return(atomic_t *v) { return __atomic_add_fetch(&v->counter, 1, __ATOMIC_SEQ_CST); }
static inline void atomic_inc(atomic_t *v) { __atomic_add_fetch(&v->counter, 1, __ATOMIC_SEQ_CST); }
static inline void atomic_dec(atomic_t *v) { __atomic_sub_fetch(&v->counter, 1, __ATOMIC_SEQ_CST); }

struct list_head { struct list_head *next, *prev; };
static inline void INIT_LIST_HEAD(struct list_head *h) { h->next = h->prev = h; }
static inline int list_empty(const struct list_head *h) { return h->next == h; }
static inline void list_add_tail(struct list_head *n, struct list_head *h)
{
	n->prev = h->prev;
	n->next = h;
	h->prev->next = n;
	h->prev = n;
}
static inline void list_del(struct list_head *n)
{
	n->prev->next = n->next;
	n->next->prev = n->prev;
	n->next = n->prev = NULL;
}
#define list_first_entry(h, type, member) container_of((h)->next, type, member)
#define list_for_each(pos, h) for (pos = (h)->next; pos != (h); pos = pos->next)

/* Spinlocks spin, and record misuse (taking one the same thread holds, which
 * would never end) instead of spinning on it. */
typedef struct { int held; int owner; } spinlock_t;
void kstub_spin_lock(spinlock_t *l);
void kstub_spin_unlock(spinlock_t *l);
#define spin_lock_init(l) ((l)->held = 0, (l)->owner = 0)
#define spin_lock_irqsave(l, flags) do { kstub_spin_lock(l); (flags) = 0; } while (0)
#define spin_unlock_irqrestore(l, flags) do { (void)(flags); kstub_spin_unlock(l); } while (0)

/*
 * Sleeping: a wait whose condition is false calls kstub_wait. With one
 * thread it runs the next host action the test scheduled (KSTUB_WAIT_AGAIN:
 * the condition is checked again), delivers a scheduled signal
 * (KSTUB_WAIT_SIGNAL), runs delayed work that falls due within the wait, or,
 * with nothing scheduled, lets the time-out pass on the jiffies clock
 * (KSTUB_WAIT_TIMEOUT). A wait without time-out and nothing scheduled would
 * sleep for ever: kstub_wait records that as a fault and returns SIGNAL.
 * With threads (kstub::Threaded) it sleeps until a wake-up of its queue since
 * kstub_wait_prepare, or its time-out on a real clock (a jiffy is 4 ms); a
 * wait without time-out that lasts 5 s is recorded as a fault.
 */
#define HZ 250
unsigned long kstub_jiffies(void);
#define jiffies kstub_jiffies()
#define msecs_to_jiffies(ms) ((unsigned long)(ms) * HZ / 1000)
typedef struct { long wakeups; } wait_queue_head_t;
enum { KSTUB_WAIT_AGAIN, KSTUB_WAIT_SIGNAL, KSTUB_WAIT_TIMEOUT };
long kstub_wait_prepare(wait_queue_head_t *wq);
int kstub_wait(wait_queue_head_t *wq, long seen, long timeout, int interruptible);
void kstub_wake_up(wait_queue_head_t *wq);
#define init_waitqueue_head(q) ((q)->wakeups = 0)
#define wake_up(q) kstub_wake_up(q)
#define wait_event(wq, cond) do { \
	for (;;) { \
		long __seen = kstub_wait_prepare(&(wq)); \
		if (cond) \
			break; \
		if (kstub_wait(&(wq), __seen, -1, 0) != KSTUB_WAIT_AGAIN) \
			break; \
	} \
} while (0)
#define wait_event_interruptible(wq, cond) ({ \
	int __r = 0; \
	for (;;) { \
		long __seen = kstub_wait_prepare(&(wq)); \
		if (cond) \
			break; \
		if (kstub_wait(&(wq), __seen, -1, 1) != KSTUB_WAIT_AGAIN) { \
			__r = -ERESTARTSYS; \
			break; \
		} \
	} \
	__r; })
/* As the kernel's: the time left (at least 1) once the condition holds,
 * 0 when the time-out passed without it. */
#define kstub_wait_timeout(wq, cond, timeout, interruptible) ({ \
	unsigned long __end = jiffies + (timeout); \
	long __r; \
	for (;;) { \
		long __seen = kstub_wait_prepare(&(wq)); \
		long __left = (long)(__end - jiffies); \
		if (cond) { \
			__r = __left > 0 ? __left : 1; \
			break; \
		} \
		if (__left <= 0) { \
			__r = 0; \
			break; \
		} \
		if (kstub_wait(&(wq), __seen, __left, interruptible) == KSTUB_WAIT_SIGNAL && \
		    (interruptible)) { \
			__r = -ERESTARTSYS; \
			break; \
		} \
	} \
	__r; })
#define wait_event_timeout(wq, cond, timeout) kstub_wait_timeout(wq, cond, timeout, 0)
#define wait_event_interruptible_timeout(wq, cond, timeout) kstub_wait_timeout(wq, cond, timeout, 1)

/* Delayed work: with one thread it runs when the jiffies clock passes its
 * time (in a wait of the module, or kstub::Sleep); with threads on a worker
 * thread. */
struct work_struct;
typedef void (*work_func_t)(struct work_struct *);
struct work_struct { work_func_t func; };
struct delayed_work { struct work_struct work; };
#define INIT_DELAYED_WORK(w, f) ((w)->work.func = (f))
static inline struct delayed_work *to_delayed_work(struct work_struct *w)
{
	return container_of(w, struct delayed_work, work);
}
int schedule_delayed_work(struct delayed_work *w, unsigned long delay);
int cancel_delayed_work_sync(struct delayed_work *w);

/* Character devices. */
struct inode { int unused; };
struct file { void *private_data; };
struct file_operations {
	struct module *owner;
	loff_t (*llseek)(struct file *, loff_t, int);
	ssize_t (*read)(struct file *, char __user *, size_t, loff_t *);
	ssize_t (*write)(struct file *, const char __user *, size_t, loff_t *);
	int (*open)(struct inode *, struct file *);
	int (*release)(struct inode *, struct file *);
};
#if KSTUB_API < 612
loff_t no_llseek(struct file *f, loff_t off, int whence);
#endif
#define MISC_DYNAMIC_MINOR 255
struct miscdevice {
	int minor;
	const char *name;
	const struct file_operations *fops;
};
int misc_register(struct miscdevice *m);
#if KSTUB_API < 403
int misc_deregister(struct miscdevice *m);
#else
void misc_deregister(struct miscdevice *m);
#endif

/* USB chapter 9. */
#define USB_DIR_OUT 0
#define USB_DIR_IN 0x80
#define USB_TYPE_MASK 0x60
#define USB_TYPE_STANDARD 0x00
#define USB_RECIP_INTERFACE 0x01
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_REQ_GET_CONFIGURATION 0x08
#define USB_REQ_SET_CONFIGURATION 0x09
#define USB_REQ_GET_INTERFACE 0x0A
#define USB_REQ_SET_INTERFACE 0x0B
#define USB_DT_DEVICE 0x01
#define USB_DT_CONFIG 0x02
#define USB_DT_STRING 0x03
#define USB_DT_INTERFACE 0x04
#define USB_DT_ENDPOINT 0x05
#define USB_DT_DEVICE_QUALIFIER 0x06
#define USB_DT_OTHER_SPEED_CONFIG 0x07
#define USB_DT_DEVICE_SIZE 18
#define USB_DT_CONFIG_SIZE 9
#define USB_DT_INTERFACE_SIZE 9
#define USB_DT_ENDPOINT_SIZE 7
#define USB_CLASS_VENDOR_SPEC 0xFF
#define USB_ENDPOINT_XFER_BULK 2
#define USB_CONFIG_ATT_ONE 0x80
#define USB_CONFIG_ATT_SELFPOWER 0x40
enum usb_device_speed { USB_SPEED_UNKNOWN, USB_SPEED_LOW, USB_SPEED_FULL, USB_SPEED_HIGH };

struct usb_ctrlrequest {
	u8 bRequestType, bRequest;
	__le16 wValue, wIndex, wLength;
} __attribute__((packed));
struct usb_descriptor_header { u8 bLength, bDescriptorType; } __attribute__((packed));
struct usb_device_descriptor {
	u8 bLength, bDescriptorType;
	__le16 bcdUSB;
	u8 bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
	__le16 idVendor, idProduct, bcdDevice;
	u8 iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
} __attribute__((packed));
struct usb_config_descriptor {
	u8 bLength, bDescriptorType;
	__le16 wTotalLength;
	u8 bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, bMaxPower;
} __attribute__((packed));
struct usb_interface_descriptor {
	u8 bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints;
	u8 bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol, iInterface;
} __attribute__((packed));
/* As the kernel's: two audio bytes past the 7 that go on the wire. */
struct usb_endpoint_descriptor {
	u8 bLength, bDescriptorType, bEndpointAddress, bmAttributes;
	__le16 wMaxPacketSize;
	u8 bInterval, bRefresh, bSynchAddress;
} __attribute__((packed));
struct usb_qualifier_descriptor {
	u8 bLength, bDescriptorType;
	__le16 bcdUSB;
	u8 bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0, bNumConfigurations, bRESERVED;
} __attribute__((packed));

/*
 * Gadget framework, with each API level's own field names and order for the
 * structures the module touches, so that a name of another level does not
 * compile. The kstub_ fields, last in each structure, are the fake
 * controller's records; the module never touches them.
 */
struct usb_request;
struct usb_ep_ops;
struct usb_gadget_ops;
struct usb_ss_ep_comp_descriptor;
struct usb_ep_kstub {
	u8 address;		/* the number alone for an endpoint of either direction */
	int any_direction;	/* its name fixes no direction ("ep1") */
	int claimed;		/* since 4.4: the claimed flag of autoconfiguration */
	int enabled, enables, disables, dequeues;
	int flushes, halts_cleared, queue_error;
	int queue_refusals;	/* the next n queues refused, -ESHUTDOWN */
	int dequeue_later;	/* a dequeued request comes back at the disable */
	int kept_at_disable;	/* a request queued stays at the disable (a queue
				 * that raced it); a dequeue gives it back */
	int dequeued;		/* the one queued is dequeued, not yet back */
	int completing;		/* completions running */
	u16 enabled_packet;
	struct usb_request *queued;
};
#if KSTUB_API < 303
struct usb_ep {
	void *driver_data;
	const char *name;
	const struct usb_ep_ops *ops;
	struct list_head ep_list;
	unsigned maxpacket : 16;
	unsigned max_streams : 16;
	unsigned mult : 2;
	unsigned maxburst : 4;
	const struct usb_endpoint_descriptor *desc;
	const struct usb_ss_ep_comp_descriptor *comp_desc;
	struct usb_ep_kstub kstub;
};
#else
struct usb_ep {
	void *driver_data;
	const char *name;
	const struct usb_ep_ops *ops;
	struct list_head ep_list;
	unsigned claimed : 1;
	unsigned enabled : 1;
	unsigned maxpacket : 16;
	unsigned maxpacket_limit : 16;
	unsigned max_streams : 16;
	unsigned mult : 2;
	unsigned maxburst : 5;
	u8 address;
	const struct usb_endpoint_descriptor *desc;
	const struct usb_ss_ep_comp_descriptor *comp_desc;
	struct usb_ep_kstub kstub;
};
#endif
struct usb_request {
	void *buf;
	unsigned length;
	unsigned long long dma;
	unsigned no_interrupt : 1;
	unsigned zero : 1;
	unsigned short_not_ok : 1;
	void (*complete)(struct usb_ep *ep, struct usb_request *req);
	void *context;
	struct list_head list;
	int status;
	unsigned actual;
};
struct usb_gadget_kstub {
	void *data;
	int selfpowered;
};
#if KSTUB_API < 303
struct usb_gadget {
	const struct usb_gadget_ops *ops;
	struct usb_ep *ep0;
	struct list_head ep_list;
	enum usb_device_speed speed;
	unsigned is_dualspeed : 1;
	unsigned is_otg : 1;
	unsigned is_a_peripheral : 1;
	unsigned b_hnp_enable : 1;
	unsigned a_hnp_support : 1;
	unsigned a_alt_hnp_support : 1;
	const char *name;
	struct device dev;
	struct usb_gadget_kstub kstub;
};
static inline int gadget_is_dualspeed(struct usb_gadget *g) { return g->is_dualspeed; }
#else
struct usb_gadget {
	const struct usb_gadget_ops *ops;
	struct usb_ep *ep0;
	struct list_head ep_list;
	enum usb_device_speed speed;
	enum usb_device_speed max_speed;
	const char *name;
	struct device dev;
	unsigned out_epnum, in_epnum;
	struct usb_gadget_kstub kstub;
};
static inline int gadget_is_dualspeed(struct usb_gadget *g) { return g->max_speed >= USB_SPEED_HIGH; }
#endif
static inline void set_gadget_data(struct usb_gadget *g, void *d) { g->kstub.data = d; }
static inline void *get_gadget_data(struct usb_gadget *g) { return g->kstub.data; }
int usb_gadget_set_selfpowered(struct usb_gadget *g);

struct device_driver { const char *name; struct module *owner; };
#if KSTUB_API < 303
/* Until 3.3 the driver names its fastest speed in speed; until 3.7 bind is
 * passed to usb_gadget_probe_driver. */
struct usb_gadget_driver {
	char *function;
	enum usb_device_speed speed;
	void (*unbind)(struct usb_gadget *);
	int (*setup)(struct usb_gadget *, const struct usb_ctrlrequest *);
	void (*disconnect)(struct usb_gadget *);
	void (*suspend)(struct usb_gadget *);
	void (*resume)(struct usb_gadget *);
	struct device_driver driver;
};
int usb_gadget_probe_driver(struct usb_gadget_driver *d, int (*bind)(struct usb_gadget *));
#else
struct usb_gadget_driver {
	char *function;
	enum usb_device_speed max_speed;
	int (*bind)(struct usb_gadget *, struct usb_gadget_driver *);
	void (*unbind)(struct usb_gadget *);
	int (*setup)(struct usb_gadget *, const struct usb_ctrlrequest *);
	void (*disconnect)(struct usb_gadget *);
	void (*suspend)(struct usb_gadget *);
	void (*resume)(struct usb_gadget *);
	void (*reset)(struct usb_gadget *);
	struct device_driver driver;
	char *udc_name;
};
#if KSTUB_API < 519
int usb_gadget_probe_driver(struct usb_gadget_driver *d);
#else
/* Since 5.19, with the module's owner and name (KBUILD_MODNAME, which kbuild
 * defines for each object). */
int usb_gadget_register_driver_owner(struct usb_gadget_driver *d, struct module *owner,
				     const char *name);
#define usb_gadget_register_driver(d) usb_gadget_register_driver_owner(d, THIS_MODULE, KBUILD_MODNAME)
#endif
#endif
int usb_gadget_unregister_driver(struct usb_gadget_driver *d);

struct usb_request *usb_ep_alloc_request(struct usb_ep *ep, gfp_t flags);
void usb_ep_free_request(struct usb_ep *ep, struct usb_request *req);
int usb_ep_queue(struct usb_ep *ep, struct usb_request *req, gfp_t flags);
/* Since 3.1 the descriptor is the endpoint's desc, set before enabling. */
int usb_ep_enable(struct usb_ep *ep);
int usb_ep_disable(struct usb_ep *ep);
int usb_ep_dequeue(struct usb_ep *ep, struct usb_request *req);
void usb_ep_fifo_flush(struct usb_ep *ep);
int usb_ep_clear_halt(struct usb_ep *ep);
/* Before 4.4 an endpoint is taken (not offered again) once its driver_data is
 * set; since then the offer claims it, and a release gives it back. */
struct usb_ep *usb_ep_autoconfig(struct usb_gadget *g, struct usb_endpoint_descriptor *desc);
void usb_ep_autoconfig_reset(struct usb_gadget *g);
#if KSTUB_API >= 404
void usb_ep_autoconfig_release(struct usb_ep *ep);
#endif

struct usb_string { u8 id; const char *s; };
struct usb_gadget_strings { u16 language; struct usb_string *strings; };
#if KSTUB_API < 303
int usb_gadget_get_string(struct usb_gadget_strings *table, int id, u8 *buf);
#else
int usb_gadget_get_string(const struct usb_gadget_strings *table, int id, u8 *buf);
#endif
int usb_gadget_config_buf(const struct usb_config_descriptor *config, void *buf,
			  unsigned length, const struct usb_descriptor_header **desc);

#ifdef __cplusplus
}
#endif
#endif
