// SPDX-License-Identifier: GPL-2.0
/*
 * g_vdlink: the instrument's PC-link USB personality.
 *
 * A vendor-class gadget (one interface, one bulk-IN and one bulk-OUT
 * endpoint) exposed to the front-panel program as the misc character device
 * "DDS120M*". The program reads the host's 512-byte frames from it (a read
 * with no traffic returns 0 after 500 ms) and writes replies of any length,
 * sent in bulk-IN transfers of at most 16 KiB. One OUT request and one IN
 * request carry the whole stream; the data is copied between them and the
 * caller's buffers. One process at a time may hold the device open.
 *
 * A read returns what one host transfer carried (a frame; a transfer
 * longer than a frame comes as frames), or 0 when none came within the read
 * time-out counted from the read's start; zero-length transfers are
 * skipped. A reply ends where the host's read ends: no zero-length packet
 * follows a reply of whole packets, since the host reads each reply by its
 * known length (a 512-byte reply is one 512-byte transfer).
 *
 * The PC link is request and reply, so a reply the host has not fetched
 * when its next frame arrives was abandoned: the frame takes it back from
 * the IN endpoint before it can be read, and a write still sending it
 * fails. A reply not fetched within the write time-out is taken back too
 * (by the next write waiting for its request, which then fails, or else by
 * the take-back work, which leaves the device usable), and so is what is
 * left of a write cut by the host's reset of its pipes (a repeated
 * SET_CONFIGURATION, a SET_INTERFACE): it fails and queues nothing more.
 * The end of a session (configuration 0, a disconnect, a bus reset) drops
 * the frames received and not yet read, so that the next session's first
 * request is not answered as an old one.
 *
 * The bulk endpoints are IN 0x81 and OUT 0x03 where the controller has
 * them; otherwise autoconfiguration's first choice, logged at bind. Both
 * speeds' descriptors carry the addresses of the endpoints claimed.
 *
 * The same source builds against the Linux 3.2 gadget API (the framework's
 * helper sources compiled in from the kernel tree, see Kbuild) and current
 * kernels (the helpers from libcomposite); the version conditionals below
 * are the only differences.
 *
 * Ordering against bind and unbind: the requests exist from bind to unbind,
 * their buffers from load to unload; no completion runs once
 * usb_ep_disable() has returned (the controller's part). A file operation, a completion or the
 * take-back work calls into the controller on the bulk endpoints only
 * between dds_io_begin() and dds_io_end(), which admit it while the binding
 * it started in lasts; unbind first ends that binding (from then on an open
 * fails with -ENODEV, a read or a write with -EIO), then waits, bounded,
 * for the calls under way, and only then frees the requests. Should a call
 * outlast that wait, the binding's endpoints, requests and lists stay as
 * they are for it (it makes no further call into the controller once it
 * sees the unbind), and the next bind waits, bounded, for it to end before
 * it disables those endpoints and frees the requests, or is refused (an
 * unload, with no file open, releases them too). Copies from and to the
 * caller, which may wait on the caller's memory for as long as
 * it likes, go to the buffers and never between those two calls, so no
 * process holds an unbind. A request a reader or writer holds across such
 * a copy is given back only to the binding it came from. dds_dev below
 * names what guards each field.
 */

#include <linux/version.h>
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/list.h>
#include <linux/wait.h>
#include <linux/sched.h>
#include <linux/jiffies.h>
#include <linux/atomic.h>
#include <linux/workqueue.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadget.h>

#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 8, 0)
/* Before libcomposite the framework's helpers were compiled into each gadget. */
#include "usbstring.c"
#include "config.c"
#include "epautoconf.c"
#endif

MODULE_DESCRIPTION("DDS COMM Driver");
MODULE_VERSION("1.0");
MODULE_LICENSE("GPL");

static const char longname[] = "DDS COMM Gadget Driver";
static const char shortname[] = "DDS120M*";

/* Product settings: the ids the host software looks for. */
#define DDS_VENDOR_ID		0x1209
#define DDS_PRODUCT_ID		0x0001
#define DDS_BCD_DEVICE		0x0100
#define DDS_MAX_POWER		0x80	/* in 2 mA units */

#define DDS_RX_REQ_SIZE		512	/* one host frame */
#define DDS_TX_REQ_SIZE		16384	/* largest bulk-IN transfer */
#define DDS_EP0_BUF_SIZE	256
#define DDS_HS_BULK_PACKET	512
#define DDS_READ_TIMEOUT_MS	500
#define DDS_WRITE_TIMEOUT	50	/* jiffies */
#define DDS_UNBIND_WAIT		(2 * HZ)	/* for the controller calls under way */

#define DDS_CONFIG_VALUE	1
#define DDS_EP_IN_ADDRESS	(USB_DIR_IN | 1)
#define DDS_EP_OUT_ADDRESS	(USB_DIR_OUT | 3)
#define DDS_MAX_OFFERS		32	/* more than a controller's endpoints */

enum {
	STRING_MANUFACTURER = 1,
	STRING_PRODUCT,
	STRING_SERIAL,
	STRING_PRODUCT_4,
	STRING_PRODUCT_5,
};

static char *Product = "no name";
module_param(Product, charp, 0400);
MODULE_PARM_DESC(Product, "USB product string");
static char *Serial = "no serial";
module_param(Serial, charp, 0400);
MODULE_PARM_DESC(Serial, "USB serial number string");

struct dds_dev {
	/*
	 * The binding's objects, set at bind and cleared at unbind (the bulk
	 * endpoints and requests, should a call outlast the unbind's wait,
	 * at the next bind or unload). The controller's callbacks (setup,
	 * disconnect, reset), which the gadget core runs one at a time and
	 * never during bind or unbind, use them freely; everything else only
	 * between dds_io_begin() and dds_io_end().
	 */
	struct usb_gadget *gadget;
	struct usb_request *ep0req;	/* control replies, DDS_EP0_BUF_SIZE buffer */
	struct usb_ep *ep_in;
	struct usb_ep *ep_out;
	struct usb_request *tx_req;	/* the one IN request, buffer tx_buf */
	struct usb_request *rx_req;	/* the one OUT request, buffer rx_buf */

	/* the controller's callbacks, bind and unbind only; an unbind a call
	 * outlasted keeps it: that binding's endpoints are still enabled */
	u8 config;
	/* bind, unbind and unload only: the objects above of an ended binding
	 * are left to a call it admitted that outlasted the unbind's wait */
	int stale;

	/* Set from any context, read without a lock. */
	atomic_t online;	/* configuration 1 is set */
	atomic_t error;		/* failed until opened again; open clears it
				 * under lock, and only while bound */
	/* odd while a repeated SET_CONFIGURATION resets the endpoints: the
	 * requests they give back are not failures, a read request the
	 * controller refuses meanwhile goes again once they are back, and a
	 * write under way fails (what is left of it answers nothing) */
	atomic_t reset_seq;
	/* counts the ends of sessions, which drop the frames not yet read */
	atomic_t rx_session;

	atomic_t read_excl;
	atomic_t write_excl;
	atomic_t open_excl;

	/* lock guards the fields from bound to rx_done; it is never held across
	 * a call into the controller, since controllers complete requests
	 * synchronously from usb_ep_disable(), usb_ep_dequeue() and even
	 * usb_ep_queue() */
	spinlock_t lock;
	int bound;
	unsigned bind_gen;	/* counts the bindings, from 1 */
	int io_users;		/* between dds_io_begin() and dds_io_end() */
	int tx_queued;		/* tx_req is on the IN endpoint */
	int rx_queued;		/* rx_req is on the OUT endpoint */
	/* counts the frames received: a write under way when one arrives
	 * fails, its reply abandoned; tx_cut marks the piece on the IN
	 * endpoint then (it is taken back) */
	int tx_drop;
	int tx_cut;
	int tx_delivered;	/* the last piece queued reached the host whole */
	struct list_head tx_idle;
	struct list_head rx_idle;
	struct list_head rx_done;

	wait_queue_head_t read_wq;	/* readers */
	wait_queue_head_t write_wq;	/* writers */
	wait_queue_head_t io_wq;	/* unbind, for the controller calls under way */
	/* takes back a reply the host did not fetch in time; armed by a write
	 * that leaves one in flight, cancelled by the next write */
	struct delayed_work tx_timeout;

	/* The reader's own (read_excl): the completed OUT request being read
	 * out, the binding and the session it came in, the bytes left. */
	struct usb_request *read_req;
	unsigned read_gen;
	int read_session;
	u8 *read_buf;
	unsigned read_count;

	/* From load to unload. */
	u8 *rx_buf;
	u8 *tx_buf;
};

static struct dds_dev *_dds_dev;

/*-------------------------------------------------------------------------*/
/* Descriptors */

static struct usb_device_descriptor device_desc = {
	.bLength = USB_DT_DEVICE_SIZE,
	.bDescriptorType = USB_DT_DEVICE,
	.bcdUSB = cpu_to_le16(0x0200),
	.bDeviceClass = USB_CLASS_VENDOR_SPEC,
	.bDeviceSubClass = 0,
	.bDeviceProtocol = 0,
	.idVendor = cpu_to_le16(DDS_VENDOR_ID),
	.idProduct = cpu_to_le16(DDS_PRODUCT_ID),
	.bcdDevice = cpu_to_le16(DDS_BCD_DEVICE),
	.iManufacturer = STRING_MANUFACTURER,
	.iProduct = STRING_PRODUCT,
	.iSerialNumber = STRING_SERIAL,
	.bNumConfigurations = 1,
};

static struct usb_config_descriptor config_desc = {
	.bLength = USB_DT_CONFIG_SIZE,
	.bDescriptorType = USB_DT_CONFIG,
	.bNumInterfaces = 1,
	.bConfigurationValue = DDS_CONFIG_VALUE,
	.iConfiguration = 0,
	.bmAttributes = USB_CONFIG_ATT_ONE | USB_CONFIG_ATT_SELFPOWER,
	.bMaxPower = DDS_MAX_POWER,
};

static struct usb_qualifier_descriptor qualifier_desc = {
	.bLength = sizeof(struct usb_qualifier_descriptor),
	.bDescriptorType = USB_DT_DEVICE_QUALIFIER,
	.bcdUSB = cpu_to_le16(0x0200),
	.bDeviceClass = 0,
	.bDeviceSubClass = 0,
	.bDeviceProtocol = 0,
	.bNumConfigurations = 1,
	.bRESERVED = 0,
};

static struct usb_interface_descriptor intf_desc = {
	.bLength = USB_DT_INTERFACE_SIZE,
	.bDescriptorType = USB_DT_INTERFACE,
	.bInterfaceNumber = 0,
	.bAlternateSetting = 0,
	.bNumEndpoints = 2,
	.bInterfaceClass = USB_CLASS_VENDOR_SPEC,
	.bInterfaceSubClass = 0,
	.bInterfaceProtocol = 0,
	.iInterface = 0,
};

/* Full speed: address and packet size come from autoconfiguration at bind. */
static struct usb_endpoint_descriptor fs_in_desc = {
	.bLength = USB_DT_ENDPOINT_SIZE,
	.bDescriptorType = USB_DT_ENDPOINT,
	.bEndpointAddress = USB_DIR_IN,
	.bmAttributes = USB_ENDPOINT_XFER_BULK,
};

static struct usb_endpoint_descriptor fs_out_desc = {
	.bLength = USB_DT_ENDPOINT_SIZE,
	.bDescriptorType = USB_DT_ENDPOINT,
	.bEndpointAddress = USB_DIR_OUT,
	.bmAttributes = USB_ENDPOINT_XFER_BULK,
};

/* High speed: the addresses claimed at bind are copied in. */
static struct usb_endpoint_descriptor hs_in_desc = {
	.bLength = USB_DT_ENDPOINT_SIZE,
	.bDescriptorType = USB_DT_ENDPOINT,
	.bEndpointAddress = USB_DIR_IN,
	.bmAttributes = USB_ENDPOINT_XFER_BULK,
	.wMaxPacketSize = cpu_to_le16(DDS_HS_BULK_PACKET),
};

static struct usb_endpoint_descriptor hs_out_desc = {
	.bLength = USB_DT_ENDPOINT_SIZE,
	.bDescriptorType = USB_DT_ENDPOINT,
	.bEndpointAddress = USB_DIR_OUT,
	.bmAttributes = USB_ENDPOINT_XFER_BULK,
	.wMaxPacketSize = cpu_to_le16(DDS_HS_BULK_PACKET),
};

static const struct usb_descriptor_header *fs_function[] = {
	(struct usb_descriptor_header *)&intf_desc,
	(struct usb_descriptor_header *)&fs_in_desc,
	(struct usb_descriptor_header *)&fs_out_desc,
	NULL,
};

static const struct usb_descriptor_header *hs_function[] = {
	(struct usb_descriptor_header *)&intf_desc,
	(struct usb_descriptor_header *)&hs_in_desc,
	(struct usb_descriptor_header *)&hs_out_desc,
	NULL,
};

/* The texts of 2 to 5 are set from the module parameters at load. */
static struct usb_string strings[] = {
	{ .id = STRING_MANUFACTURER, .s = "DDS" },
	{ .id = STRING_PRODUCT, .s = "" },
	{ .id = STRING_SERIAL, .s = "" },
	{ .id = STRING_PRODUCT_4, .s = "" },
	{ .id = STRING_PRODUCT_5, .s = "" },
	{ }
};

static struct usb_gadget_strings stringtab = {
	.language = 0x0409,	/* en-US */
	.strings = strings,
};

/*-------------------------------------------------------------------------*/
/* Endpoints */

/* Since 3.1 an endpoint is enabled with the descriptor it holds. */
static int dds_ep_enable(struct usb_ep *ep, struct usb_endpoint_descriptor *desc)
{
	ep->desc = desc;
	return usb_ep_enable(ep);
}

/*
 * An endpoint autoconfiguration offered is taken out of further offers.
 * Since 4.4 the offer itself claims it (the claimed flag); before, an
 * endpoint is free until its driver_data is set, so every search would be
 * offered the same one again.
 */
static void dds_ep_claim(struct dds_dev *dev, struct usb_ep *ep)
{
	ep->driver_data = dev;
}

/* An endpoint offered and passed over goes back to autoconfiguration. */
static void dds_ep_release(struct usb_ep *ep)
{
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 4, 0)
	ep->driver_data = NULL;
#else
	usb_ep_autoconfig_release(ep);
#endif
}

/*
 * Claims the bulk endpoint of address want for desc (its direction set,
 * number and packet size 0) when the controller has it, else the first one
 * autoconfiguration offers; desc takes the claimed endpoint's address and
 * full-speed packet size. The endpoints offered are held while the search
 * goes on and those passed over released after it, so that neither this
 * search nor the next is offered one twice. The offers are bounded, should
 * a controller's own matching offer one endpoint again.
 */
static struct usb_ep *dds_claim_ep(struct dds_dev *dev, struct usb_gadget *gadget,
				   struct usb_endpoint_descriptor *desc, u8 want)
{
	struct usb_endpoint_descriptor probe, first = *desc;
	struct usb_ep *offered[DDS_MAX_OFFERS];
	struct usb_ep *ep, *chosen = NULL;
	int offers, i;

	for (offers = 0; offers < DDS_MAX_OFFERS; offers++) {
		probe = *desc;
		ep = usb_ep_autoconfig(gadget, &probe);
		if (!ep)
			break;
		dds_ep_claim(dev, ep);
		offered[offers] = ep;
		if (probe.bEndpointAddress == want) {
			chosen = ep;
			first = probe;
			break;
		}
		if (!offers)
			first = probe;
	}
	if (!chosen && offers)
		chosen = offered[0];
	for (i = 0; i < offers; i++)
		if (offered[i] != chosen)
			dds_ep_release(offered[i]);
	*desc = first;
	return chosen;
}

static int dds_on_high_speed(struct usb_gadget *gadget)
{
	return gadget_is_dualspeed(gadget) && gadget->speed == USB_SPEED_HIGH;
}

/*-------------------------------------------------------------------------*/
/* Request lists and exclusion counters */

static inline int _lock(atomic_t *excl)
{
	if (atomic_inc_return(excl) == 1)
		return 0;
	atomic_dec(excl);
	return -1;
}

static inline void _unlock(atomic_t *excl)
{
	atomic_dec(excl);
}

/* The binding now, 0 when unbound. */
static unsigned dds_binding(struct dds_dev *dev)
{
	unsigned long flags;
	unsigned gen;

	spin_lock_irqsave(&dev->lock, flags);
	gen = dev->bound ? dev->bind_gen : 0;
	spin_unlock_irqrestore(&dev->lock, flags);
	return gen;
}

/*
 * Admits calls into the controller on the bulk endpoints, and uses of the
 * requests, while binding gen (0: whichever) lasts; unbind frees nothing
 * until every one admitted has ended. Any context; nothing between the two
 * may wait unbounded.
 */
static int dds_io_begin(struct dds_dev *dev, unsigned gen)
{
	unsigned long flags;
	int ok;

	spin_lock_irqsave(&dev->lock, flags);
	ok = dev->bound && (!gen || gen == dev->bind_gen);
	if (ok)
		dev->io_users++;
	spin_unlock_irqrestore(&dev->lock, flags);
	return ok;
}

static void dds_io_end(struct dds_dev *dev)
{
	unsigned long flags;
	int last;

	spin_lock_irqsave(&dev->lock, flags);
	last = --dev->io_users == 0;
	spin_unlock_irqrestore(&dev->lock, flags);
	if (last)
		wake_up(&dev->io_wq);
}

static int dds_io_idle(struct dds_dev *dev)
{
	unsigned long flags;
	int idle;

	spin_lock_irqsave(&dev->lock, flags);
	idle = dev->io_users == 0;
	spin_unlock_irqrestore(&dev->lock, flags);
	return idle;
}

/* A request back on a list: of binding gen only (0: the one now, from a
 * completion), since unbind frees the requests of the binding it ends. */
static void req_put(struct dds_dev *dev, struct list_head *head,
		    struct usb_request *req, unsigned gen)
{
	unsigned long flags;

	spin_lock_irqsave(&dev->lock, flags);
	if (!gen || (dev->bound && gen == dev->bind_gen))
		list_add_tail(&req->list, head);
	spin_unlock_irqrestore(&dev->lock, flags);
}

/* The first request of a list, of binding gen (0: whichever). */
static struct usb_request *req_get(struct dds_dev *dev, struct list_head *head,
				   unsigned gen)
{
	unsigned long flags;
	struct usb_request *req = NULL;

	spin_lock_irqsave(&dev->lock, flags);
	if (!list_empty(head) && (!gen || (dev->bound && gen == dev->bind_gen))) {
		req = list_first_entry(head, struct usb_request, list);
		list_del(&req->list);
	}
	spin_unlock_irqrestore(&dev->lock, flags);
	return req;
}

static int req_count(struct dds_dev *dev, struct list_head *head)
{
	unsigned long flags;
	struct list_head *pos;
	int n = 0;

	spin_lock_irqsave(&dev->lock, flags);
	list_for_each(pos, head)
		n++;
	spin_unlock_irqrestore(&dev->lock, flags);
	return n;
}

/* A request's queued flag (tx_queued, rx_queued), read under the lock. */
static int dds_in_flight(struct dds_dev *dev, const int *queued_flag)
{
	unsigned long flags;
	int queued;

	spin_lock_irqsave(&dev->lock, flags);
	queued = *queued_flag;
	spin_unlock_irqrestore(&dev->lock, flags);
	return queued;
}

static void dds_set_rx_queued(struct dds_dev *dev, int queued)
{
	unsigned long flags;

	spin_lock_irqsave(&dev->lock, flags);
	dev->rx_queued = queued;
	spin_unlock_irqrestore(&dev->lock, flags);
}

static int dds_tx_was_delivered(struct dds_dev *dev)
{
	unsigned long flags;
	int delivered;

	spin_lock_irqsave(&dev->lock, flags);
	delivered = !dev->tx_queued && dev->tx_delivered;
	spin_unlock_irqrestore(&dev->lock, flags);
	return delivered;
}

static struct usb_request *dds_request_new(struct usb_ep *ep, void *buf)
{
	struct usb_request *req = usb_ep_alloc_request(ep, GFP_KERNEL);

	if (req)
		req->buf = buf;
	return req;
}

/*
 * The next completed OUT request for the reader: its binding, session and
 * length are taken under the lock, since once the lock is released an
 * unbind may free the request (the reader then touches it no more).
 */
static struct usb_request *dds_take_received(struct dds_dev *dev)
{
	unsigned long flags;
	struct usb_request *req = NULL;

	spin_lock_irqsave(&dev->lock, flags);
	if (dev->bound && !list_empty(&dev->rx_done)) {
		req = list_first_entry(&dev->rx_done, struct usb_request, list);
		list_del(&req->list);
		dev->read_gen = dev->bind_gen;
		dev->read_session = atomic_read(&dev->rx_session);
		dev->read_count = req->actual;
		dev->read_buf = dev->rx_buf;
	}
	spin_unlock_irqrestore(&dev->lock, flags);
	return req;
}

/* The reader is done with its request: back to rx_idle, if of this binding. */
static void dds_read_done(struct dds_dev *dev)
{
	if (dev->read_req)
		req_put(dev, &dev->rx_idle, dev->read_req, dev->read_gen);
	dev->read_req = NULL;
	dev->read_count = 0;
}

/*
 * The session ends: the frames received and not yet read go, so that the
 * next session's first request is not answered as an old one. Completed
 * requests go back to rx_idle here; the one a reader holds is its own, and
 * the reader gives it back when it finds it came in an older session.
 */
static void dds_drop_received(struct dds_dev *dev)
{
	unsigned long flags;
	struct usb_request *req;

	spin_lock_irqsave(&dev->lock, flags);
	atomic_inc_return(&dev->rx_session);
	while (!list_empty(&dev->rx_done)) {
		req = list_first_entry(&dev->rx_done, struct usb_request, list);
		list_del(&req->list);
		list_add_tail(&req->list, &dev->rx_idle);
	}
	spin_unlock_irqrestore(&dev->lock, flags);
}

/*
 * The device fails until it is opened again (a transfer error, a write's
 * time-out or abort, the end of a session, an unbind): every reader and
 * writer waiting wakes and returns the error. Any context.
 */
static void dds_fail(struct dds_dev *dev)
{
	atomic_set(&dev->error, 1);
	wake_up(&dev->read_wq);
	wake_up(&dev->write_wq);
}

static int dds_resetting(struct dds_dev *dev)
{
	return atomic_read(&dev->reset_seq) & 1;
}

/* A reset of the endpoints began or ended since seq was taken. */
static int dds_reset_since(struct dds_dev *dev, int seq)
{
	int now = atomic_read(&dev->reset_seq);

	return now != seq || (now & 1);
}

/*-------------------------------------------------------------------------*/
/* Completions (interrupt context) and taking a reply back */

/*
 * The reply on the IN endpoint, if one is there, is taken back and the
 * endpoint's FIFO emptied: the host abandoned it. Any context; the request
 * comes back through dds_complete_in, perhaps only after this returns.
 */
static void dds_take_back_in(struct dds_dev *dev)
{
	if (!dds_io_begin(dev, 0))
		return;
	if (dds_in_flight(dev, &dev->tx_queued) &&
	    usb_ep_dequeue(dev->ep_in, dev->tx_req) == 0)
		usb_ep_fifo_flush(dev->ep_in);
	dds_io_end(dev);
}

static void dds_tx_timeout_work(struct work_struct *work)
{
	struct dds_dev *dev = container_of(to_delayed_work(work), struct dds_dev,
					   tx_timeout);

	dds_take_back_in(dev);
}

static void dds_complete_in(struct usb_ep *ep, struct usb_request *req)
{
	struct dds_dev *dev = _dds_dev;
	unsigned long flags;

	/* -ECONNRESET: the request was taken back. */
	if (req->status != 0 && req->status != -ECONNRESET &&
	    !dds_resetting(dev)) {
		dds_fail(dev);
		printk(KERN_ERR "req->status:%d\n", req->status);
		printk(KERN_ERR "in:%d\n", req_count(dev, &dev->tx_idle));
	}
	spin_lock_irqsave(&dev->lock, flags);
	dev->tx_queued = 0;
	dev->tx_delivered = req->status == 0;
	list_add_tail(&req->list, &dev->tx_idle);
	spin_unlock_irqrestore(&dev->lock, flags);
	wake_up(&dev->write_wq);
}

static void dds_complete_out(struct usb_ep *ep, struct usb_request *req)
{
	struct dds_dev *dev = _dds_dev;

	dds_set_rx_queued(dev, 0);
	if (req->status == 0 && req->actual > 0) {
		/* A frame: a reply the host has not fetched was abandoned.
		 * It goes before the frame can be read, so that the reply to
		 * this frame is never taken for it. */
		unsigned long flags;

		spin_lock_irqsave(&dev->lock, flags);
		dev->tx_drop++;
		if (dev->tx_queued)
			dev->tx_cut = 1;
		spin_unlock_irqrestore(&dev->lock, flags);
		dds_take_back_in(dev);
	}
	if (req->status != 0) {
		if (!dds_resetting(dev))
			dds_fail(dev);
		req_put(dev, &dev->rx_idle, req, 0);
	} else {
		req_put(dev, &dev->rx_done, req, 0);
	}
	wake_up(&dev->read_wq);
}

static void dds_setup_complete(struct usb_ep *ep, struct usb_request *req)
{
}

/*-------------------------------------------------------------------------*/
/* Configuration (the controller's callbacks, and unbind) */

static void dds_disable_endpoints(struct dds_dev *dev)
{
	usb_ep_disable(dev->ep_out);
	usb_ep_disable(dev->ep_in);
}

static int dds_enable_endpoints(struct dds_dev *dev)
{
	int hs = dds_on_high_speed(dev->gadget);
	int in_result, out_result;

	in_result = dds_ep_enable(dev->ep_in, hs ? &hs_in_desc : &fs_in_desc);
	out_result = dds_ep_enable(dev->ep_out, hs ? &hs_out_desc : &fs_out_desc);
	if (out_result)
		return out_result;
	return in_result;
}

static int set_configuration(struct dds_dev *dev, unsigned value)
{
	int result = 0;

	if (value == DDS_CONFIG_VALUE) {
		int reset = dev->config == DDS_CONFIG_VALUE;

		if (reset) {
			/* The host reset its end of both pipes (data toggles,
			 * halts): reset ours; what was in flight is given back
			 * to the idle lists, and the session goes on. */
			atomic_inc_return(&dev->reset_seq);
			dds_disable_endpoints(dev);
		}
		result = dds_enable_endpoints(dev);
		if (reset) {
			atomic_inc_return(&dev->reset_seq);
			wake_up(&dev->write_wq);
		}
		if (result) {
			dds_disable_endpoints(dev);
			dds_drop_received(dev);
			atomic_set(&dev->online, 0);
			dev->config = 0;
			wake_up(&dev->read_wq);
			return result;
		}
		atomic_set(&dev->online, 1);
	} else if (dev->config != value) {
		atomic_set(&dev->online, 0);
		dds_fail(dev);
		dds_disable_endpoints(dev);
		dds_drop_received(dev);
	}
	dev->config = value;
	wake_up(&dev->read_wq);
	return result;
}

/*-------------------------------------------------------------------------*/
/* Gadget driver */

/* The bulk requests of the binding freed, its lists emptied and its
 * endpoints forgotten: no call it admitted is under way. */
static void dds_free_requests(struct dds_dev *dev)
{
	unsigned long flags;

	/* A request the controller still holds, which a queue that raced the
	 * endpoint's disable may leave on it, comes back before it goes. */
	if (dev->tx_req && dds_in_flight(dev, &dev->tx_queued))
		usb_ep_dequeue(dev->ep_in, dev->tx_req);
	if (dev->rx_req && dds_in_flight(dev, &dev->rx_queued))
		usb_ep_dequeue(dev->ep_out, dev->rx_req);
	if (dev->rx_req)
		usb_ep_free_request(dev->ep_out, dev->rx_req);
	if (dev->tx_req)
		usb_ep_free_request(dev->ep_in, dev->tx_req);
	spin_lock_irqsave(&dev->lock, flags);
	INIT_LIST_HEAD(&dev->tx_idle);
	INIT_LIST_HEAD(&dev->rx_idle);
	INIT_LIST_HEAD(&dev->rx_done);
	dev->tx_queued = 0;
	dev->rx_queued = 0;
	spin_unlock_irqrestore(&dev->lock, flags);
	dev->rx_req = NULL;
	dev->tx_req = NULL;
	dev->ep_in = NULL;
	dev->ep_out = NULL;
	dev->stale = 0;
}

/* What an unbind left to a call that outlasted its wait, once that call has
 * ended: the endpoints it left enabled are disabled (what is queued on them
 * comes back), then the requests are freed. */
static void dds_release_stale(struct dds_dev *dev)
{
	cancel_delayed_work_sync(&dev->tx_timeout);
	if (dev->config)
		set_configuration(dev, 0);
	dds_free_requests(dev);
}

static void dds_gadget_unbind(struct usb_gadget *gadget)
{
	struct dds_dev *dev = get_gadget_data(gadget);
	unsigned long flags;

	if (!dev)
		return;
	/* The binding ends: from here no file operation, completion or
	 * take-back starts a call into the controller or gives a request
	 * back to it; readers and writers waiting leave on the error flag. */
	spin_lock_irqsave(&dev->lock, flags);
	dev->bound = 0;
	spin_unlock_irqrestore(&dev->lock, flags);
	atomic_set(&dev->online, 0);
	dds_fail(dev);
	/* The calls under way end within a write time-out. Should one not,
	 * the binding's endpoints (still enabled, config kept), requests and
	 * lists stay as they are for it, and the next bind or the unload
	 * releases them once it ended. */
	if (!wait_event_timeout(dev->io_wq, dds_io_idle(dev), DDS_UNBIND_WAIT)) {
		printk(KERN_ERR "%s: endpoints still in use at unbind, left "
		       "as they are\n", shortname);
		dev->stale = 1;
	}
	if (!dev->stale) {
		set_configuration(dev, 0);
		cancel_delayed_work_sync(&dev->tx_timeout);
		dds_free_requests(dev);
	}
	if (dev->ep0req) {
		kfree(dev->ep0req->buf);
		usb_ep_free_request(gadget->ep0, dev->ep0req);
	}
	dev->ep0req = NULL;
	dev->gadget = NULL;
	set_gadget_data(gadget, NULL);
}

#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 7, 0)
static int dds_gadget_bind(struct usb_gadget *gadget)
#else
static int dds_gadget_bind(struct usb_gadget *gadget,
			   struct usb_gadget_driver *driver)
#endif
{
	struct dds_dev *dev = _dds_dev;
	unsigned long flags;

	if (!dev)
		return -ESRCH;
	if (dev->stale) {
		/* A call of the last binding outlasted its unbind: its
		 * requests go once it ended. */
		if (!wait_event_timeout(dev->io_wq, dds_io_idle(dev),
					DDS_UNBIND_WAIT)) {
			printk(KERN_ERR "%s: endpoints of the last binding "
			       "still in use, bind refused\n", shortname);
			return -EBUSY;
		}
		dds_release_stale(dev);
	}
	set_gadget_data(gadget, dev);
	dev->gadget = gadget;

	usb_ep_autoconfig_reset(gadget);
	fs_in_desc.bEndpointAddress = USB_DIR_IN;
	fs_in_desc.wMaxPacketSize = 0;
	fs_out_desc.bEndpointAddress = USB_DIR_OUT;
	fs_out_desc.wMaxPacketSize = 0;
	dev->ep_in = dds_claim_ep(dev, gadget, &fs_in_desc, DDS_EP_IN_ADDRESS);
	dev->ep_out = !dev->ep_in ? NULL :
		dds_claim_ep(dev, gadget, &fs_out_desc, DDS_EP_OUT_ADDRESS);
	if (!dev->ep_in || !dev->ep_out)
		goto no_endpoints;
	hs_in_desc.bEndpointAddress = fs_in_desc.bEndpointAddress;
	hs_out_desc.bEndpointAddress = fs_out_desc.bEndpointAddress;
	if (fs_in_desc.bEndpointAddress != DDS_EP_IN_ADDRESS ||
	    fs_out_desc.bEndpointAddress != DDS_EP_OUT_ADDRESS)
		printk(KERN_INFO "%s: bulk endpoints IN 0x%02x, OUT 0x%02x "
		       "(the controller has no IN 0x%02x, OUT 0x%02x)\n",
		       shortname, fs_in_desc.bEndpointAddress,
		       fs_out_desc.bEndpointAddress, DDS_EP_IN_ADDRESS,
		       DDS_EP_OUT_ADDRESS);

	dev->rx_req = dds_request_new(dev->ep_out, dev->rx_buf);
	dev->tx_req = !dev->rx_req ? NULL :
		dds_request_new(dev->ep_in, dev->tx_buf);
	if (dev->tx_req) {
		dev->rx_req->complete = dds_complete_out;
		dev->tx_req->complete = dds_complete_in;
		dev->tx_req->zero = 0;
	} else {
		printk(KERN_ERR "dds_bind() could not allocate requests\n");
	}

	dev->ep0req = usb_ep_alloc_request(gadget->ep0, GFP_KERNEL);
	if (dev->ep0req) {
		dev->ep0req->buf = kmalloc(DDS_EP0_BUF_SIZE, GFP_KERNEL);
		if (!dev->ep0req->buf) {
			usb_ep_free_request(gadget->ep0, dev->ep0req);
			dev->ep0req = NULL;
		}
	}
	if (!dev->ep0req) {
		dds_gadget_unbind(gadget);
		return -ENOMEM;
	}
	dev->ep0req->complete = dds_setup_complete;

	device_desc.bMaxPacketSize0 = gadget->ep0->maxpacket;
	qualifier_desc.bMaxPacketSize0 = gadget->ep0->maxpacket;
	usb_gadget_set_selfpowered(gadget);

	spin_lock_irqsave(&dev->lock, flags);
	if (dev->tx_req) {
		list_add_tail(&dev->rx_req->list, &dev->rx_idle);
		list_add_tail(&dev->tx_req->list, &dev->tx_idle);
	}
	if (++dev->bind_gen == 0)
		dev->bind_gen = 1;
	dev->bound = 1;
	spin_unlock_irqrestore(&dev->lock, flags);
	return 0;

no_endpoints:
	dev_err(&gadget->dev, "no bulk endpoints for %s\n", shortname);
	usb_ep_autoconfig_reset(gadget);
	dev->ep_in = NULL;
	dev->ep_out = NULL;
	dev->gadget = NULL;
	set_gadget_data(gadget, NULL);
	return -ENODEV;
}

static int config_buf(struct usb_gadget *gadget, u8 *buf, u8 type)
{
	int hs = dds_on_high_speed(gadget);
	int len;

	if (type == USB_DT_OTHER_SPEED_CONFIG)
		hs = !hs;
	len = usb_gadget_config_buf(&config_desc, buf, DDS_EP0_BUF_SIZE,
				    hs ? hs_function : fs_function);
	if (len >= 0)
		((struct usb_config_descriptor *)buf)->bDescriptorType = type;
	return len;
}

static int dds_gadget_setup(struct usb_gadget *gadget,
			    const struct usb_ctrlrequest *ctrl)
{
	struct dds_dev *dev = get_gadget_data(gadget);
	struct usb_request *req;
	int value = -EOPNOTSUPP;
	u16 w_index = le16_to_cpu(ctrl->wIndex);
	u16 w_value = le16_to_cpu(ctrl->wValue);
	u16 w_length = le16_to_cpu(ctrl->wLength);
	int is_in = ctrl->bRequestType & USB_DIR_IN;

	if (!dev || !dev->ep0req)
		return -ESHUTDOWN;
	req = dev->ep0req;
	if ((ctrl->bRequestType & USB_TYPE_MASK) != USB_TYPE_STANDARD)
		return -EOPNOTSUPP;

	switch (ctrl->bRequest) {
	case USB_REQ_GET_DESCRIPTOR:
		if (!is_in)
			break;
		switch (w_value >> 8) {
		case USB_DT_DEVICE:
			value = sizeof(device_desc);
			memcpy(req->buf, &device_desc, value);
			break;
		case USB_DT_DEVICE_QUALIFIER:
			value = sizeof(qualifier_desc);
			memcpy(req->buf, &qualifier_desc, value);
			break;
		case USB_DT_CONFIG:
		case USB_DT_OTHER_SPEED_CONFIG:
			if ((w_value & 0xff) >= device_desc.bNumConfigurations) {
				value = -EINVAL;
				break;
			}
			value = config_buf(gadget, req->buf, w_value >> 8);
			break;
		case USB_DT_STRING:
			value = usb_gadget_get_string(&stringtab, w_value & 0xff,
						      req->buf);
			break;
		}
		break;
	case USB_REQ_GET_CONFIGURATION:
		if (!is_in)
			break;
		*(u8 *)req->buf = dev->config;
		value = 1;
		break;
	case USB_REQ_SET_CONFIGURATION:
		if (ctrl->bRequestType != 0 || w_value > DDS_CONFIG_VALUE)
			break;
		value = set_configuration(dev, w_value);
		break;
	case USB_REQ_GET_INTERFACE:
		if (ctrl->bRequestType != (USB_DIR_IN | USB_RECIP_INTERFACE) ||
		    !dev->config || w_index > 1)
			break;
		*(u8 *)req->buf = 0;
		value = 1;
		break;
	case USB_REQ_SET_INTERFACE:
		if (ctrl->bRequestType != USB_RECIP_INTERFACE ||
		    !dev->config || w_index > 1 || w_value != 0)
			break;
		/* The host resets the interface's pipes: the endpoints are
		 * reset as for a repeated SET_CONFIGURATION. */
		value = set_configuration(dev, DDS_CONFIG_VALUE);
		break;
	}

	if (value >= 0) {
		int ret;

		if (value > w_length)
			value = w_length;
		req->length = value;
		req->zero = value < w_length &&
			    (value % gadget->ep0->maxpacket) == 0;
		ret = usb_ep_queue(gadget->ep0, req, GFP_ATOMIC);
		if (ret < 0) {
			dev_err(&gadget->dev, "usb_ep_queue returned %d\n", ret);
			req->status = 0;
			value = ret;
		}
	}
	return value;
}

static void dds_gadget_disconnect(struct usb_gadget *gadget)
{
	struct dds_dev *dev = get_gadget_data(gadget);

	if (!dev)
		return;
	/* A configured session ends here; a reset before configuration
	 * (enumeration) leaves an open device as it was. */
	if (dev->config)
		set_configuration(dev, 0);
	atomic_set(&dev->online, 0);
	dev->config = 0;
}

static struct usb_gadget_driver dds_gadget_driver = {
	.function = (char *)longname,
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 3, 0)
	.speed = USB_SPEED_HIGH,	/* renamed max_speed in 3.3 */
#else
	.max_speed = USB_SPEED_HIGH,
#endif
#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 7, 0)
	.bind = dds_gadget_bind,
#endif
	.unbind = dds_gadget_unbind,
	.setup = dds_gadget_setup,
	.disconnect = dds_gadget_disconnect,
#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 19, 0)
	.reset = dds_gadget_disconnect,
#endif
	.driver = {
		.owner = THIS_MODULE,
		.name = shortname,
	},
};

static int dds_register_gadget_driver(void)
{
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 7, 0)
	return usb_gadget_probe_driver(&dds_gadget_driver, dds_gadget_bind);
#elif LINUX_VERSION_CODE < KERNEL_VERSION(5, 19, 0)
	return usb_gadget_probe_driver(&dds_gadget_driver);
#else
	return usb_gadget_register_driver(&dds_gadget_driver);
#endif
}

/*-------------------------------------------------------------------------*/
/* Misc device */

static int dds_open(struct inode *ip, struct file *fp)
{
	struct dds_dev *dev = _dds_dev;
	unsigned long flags;
	int bound;

	if (!dev)
		return -ENODEV;
	if (_lock(&dev->open_excl))
		return -EBUSY;
	/* Opening again recovers from an error, but not from an unbind. */
	spin_lock_irqsave(&dev->lock, flags);
	bound = dev->bound;
	if (bound)
		atomic_set(&dev->error, 0);
	spin_unlock_irqrestore(&dev->lock, flags);
	if (!bound) {
		_unlock(&dev->open_excl);
		return -ENODEV;
	}
	fp->private_data = dev;
	return 0;
}

static int dds_release(struct inode *ip, struct file *fp)
{
	struct dds_dev *dev = fp->private_data;

	_unlock(&dev->open_excl);
	return 0;
}

/*
 * Queues the idle OUT request of binding gen: 0 (also with none idle),
 * -EAGAIN when the controller refused it while the endpoints were reset
 * since seq, -EIO when it refused it otherwise or the binding ended.
 */
static int dds_queue_rx(struct dds_dev *dev, unsigned gen, int seq)
{
	struct usb_request *req;
	int r = 0;

	if (!dds_io_begin(dev, gen))
		return -EIO;
	while ((req = req_get(dev, &dev->rx_idle, 0))) {
		req->length = DDS_RX_REQ_SIZE;
		dds_set_rx_queued(dev, 1);
		if (usb_ep_queue(dev->ep_out, req, GFP_ATOMIC) >= 0)
			continue;
		dds_set_rx_queued(dev, 0);
		req_put(dev, &dev->rx_idle, req, 0);
		r = dds_reset_since(dev, seq) ? -EAGAIN : -EIO;
		break;
	}
	dds_io_end(dev);
	return r;
}

static ssize_t dds_read(struct file *fp, char __user *buf, size_t count,
			loff_t *pos)
{
	struct dds_dev *dev = fp->private_data;
	struct usb_request *req;
	unsigned long deadline;
	unsigned gen;
	ssize_t r;
	long ret, left;
	int seq;

	if (_lock(&dev->read_excl))
		return -EBUSY;
	seq = atomic_read(&dev->reset_seq);

	ret = wait_event_interruptible(dev->read_wq,
		atomic_read(&dev->online) || atomic_read(&dev->error));
	if (ret < 0) {
		r = ret;
		goto done;
	}
	if (count == 0) {
		r = 0;
		goto done;
	}
	deadline = jiffies + msecs_to_jiffies(DDS_READ_TIMEOUT_MS);

	for (;;) {
		if (atomic_read(&dev->error)) {
			r = -EIO;
			goto done;
		}
		gen = dds_binding(dev);
		if (dev->read_req && (dev->read_gen != gen ||
		    dev->read_session != atomic_read(&dev->rx_session)))
			dds_read_done(dev);	/* of an ended session */
		if (dev->read_count) {
			/* One transfer's bytes at most: a frame is not merged
			 * with the next. */
			size_t xfer = min_t(size_t, count, dev->read_count);

			if (copy_to_user(buf, dev->read_buf, xfer)) {
				r = -EFAULT;
				goto done;
			}
			dev->read_buf += xfer;
			dev->read_count -= xfer;
			if (dev->read_count == 0)
				dds_read_done(dev);
			r = xfer;
			goto done;
		}

		left = (long)(deadline - jiffies);
		if (left <= 0)
			break;
		ret = dds_queue_rx(dev, gen, seq);
		if (ret == -EIO) {
			dds_fail(dev);
			r = -EIO;
			goto done;
		}
		if (ret == -EAGAIN) {
			/* Refused while the endpoints were reset: again once
			 * they are back. */
			ret = wait_event_interruptible_timeout(dev->read_wq,
				!dds_resetting(dev) || atomic_read(&dev->error),
				left);
			if (ret < 0) {
				r = ret;
				goto done;
			}
			seq = atomic_read(&dev->reset_seq);
			continue;
		}

		/* Wait for a transfer; a request given back unfilled (endpoint
		 * reset) is queued again at the loop head. */
		req = NULL;
		ret = wait_event_interruptible_timeout(dev->read_wq,
			(req = dds_take_received(dev)) ||
			atomic_read(&dev->error) ||
			req_count(dev, &dev->rx_idle),
			left);
		if (req) {
			dev->read_req = req;
			if (dev->read_count == 0)
				dds_read_done(dev);	/* zero-length */
			continue;
		}
		if (ret < 0) {
			r = ret;
			goto done;
		}
		if (ret == 0)
			break;
		/* the error flag or an idle request: the loop head */
	}
	r = 0;		/* nothing within the time-out */
done:
	_unlock(&dev->read_excl);
	wake_up(&dev->read_wq);
	return r;
}

static int dds_frames_received(struct dds_dev *dev)
{
	unsigned long flags;
	int n;

	spin_lock_irqsave(&dev->lock, flags);
	n = dev->tx_drop;
	spin_unlock_irqrestore(&dev->lock, flags);
	return n;
}

/* The host reset its pipes, or sent a frame, since the write began. */
static int dds_write_cut(struct dds_dev *dev, int seq, int drop)
{
	return dds_reset_since(dev, seq) || dds_frames_received(dev) != drop;
}

/*
 * Queues the IN request of binding gen with len bytes of tx_buf: 0; the
 * controller's refusal, or -ECONNRESET when a frame came since the write
 * began (drop) and before this piece went (the request back on tx_idle, or
 * taken back); -ENODEV when the binding ended (its request is gone).
 */
static int dds_queue_tx(struct dds_dev *dev, struct usb_request *req,
			unsigned gen, size_t len, int drop)
{
	unsigned long flags;
	int err = 0, cut;

	if (!dds_io_begin(dev, gen))
		return -ENODEV;
	req->length = len;
	spin_lock_irqsave(&dev->lock, flags);
	if (dev->tx_drop != drop) {
		err = -ECONNRESET;
	} else {
		dev->tx_queued = 1;
		dev->tx_cut = 0;
		dev->tx_delivered = 0;
	}
	spin_unlock_irqrestore(&dev->lock, flags);
	if (!err)
		err = usb_ep_queue(dev->ep_in, req, GFP_ATOMIC);
	if (err < 0) {
		spin_lock_irqsave(&dev->lock, flags);
		dev->tx_queued = 0;
		list_add_tail(&req->list, &dev->tx_idle);
		spin_unlock_irqrestore(&dev->lock, flags);
	} else {
		/* A frame that came while the piece was being queued may
		 * have missed it on the endpoint. */
		spin_lock_irqsave(&dev->lock, flags);
		cut = dev->tx_cut;
		spin_unlock_irqrestore(&dev->lock, flags);
		if (cut) {
			usb_ep_dequeue(dev->ep_in, req);
			err = -ECONNRESET;
		}
	}
	dds_io_end(dev);
	return err;
}

/* A write of binding gen failed with a piece perhaps in flight: it is taken
 * back (so that it never reaches the host late, as the reply to a later
 * request), the endpoint's FIFO emptied, and the device failed until it is
 * opened again. An unbind ends the wait for the piece, and the endpoint is
 * left alone; so is the endpoint of a later binding. */
static void dds_abort_in(struct dds_dev *dev, unsigned gen)
{
	dds_fail(dev);
	if (!dds_io_begin(dev, gen))
		return;		/* that binding ended */
	if (dds_in_flight(dev, &dev->tx_queued) &&
	    usb_ep_dequeue(dev->ep_in, dev->tx_req) == 0)
		wait_event_timeout(dev->write_wq,
				   !dds_in_flight(dev, &dev->tx_queued) ||
				   !dds_binding(dev),
				   DDS_WRITE_TIMEOUT);
	if (dds_binding(dev)) {
		usb_ep_fifo_flush(dev->ep_in);
		usb_ep_clear_halt(dev->ep_in);
	}
	dds_io_end(dev);
}

/* A write returns with its last piece in flight: taken back unless the host
 * fetches it within the write time-out. */
static void dds_arm_take_back(struct dds_dev *dev, unsigned gen)
{
	if (!dds_io_begin(dev, gen))
		return;
	if (dds_in_flight(dev, &dev->tx_queued))
		schedule_delayed_work(&dev->tx_timeout, DDS_WRITE_TIMEOUT);
	dds_io_end(dev);
}

static ssize_t dds_write(struct file *fp, const char __user *buf,
			 size_t count, loff_t *pos)
{
	struct dds_dev *dev = fp->private_data;
	struct usb_request *req;
	size_t sent = 0;
	unsigned gen;
	ssize_t r;
	long ret;
	int seq, drop;

	if (_lock(&dev->write_excl))
		return -EBUSY;
	/* The last reply's take-back: this write waits for its request. */
	cancel_delayed_work_sync(&dev->tx_timeout);
	seq = atomic_read(&dev->reset_seq);
	drop = dds_frames_received(dev);
	gen = dds_binding(dev);

	while (sent < count) {
		size_t xfer;
		int err;

		if (!gen || atomic_read(&dev->error)) {
			r = -EIO;
			goto done;
		}
		req = NULL;
		ret = wait_event_interruptible_timeout(dev->write_wq,
			(req = req_get(dev, &dev->tx_idle, gen)) ||
			atomic_read(&dev->error),
			DDS_WRITE_TIMEOUT);
		if (!req) {
			if (ret > 0)
				continue;	/* the error flag */
			if (ret < 0 && sent) {
				/* A signal: what is queued goes on. */
				r = sent;
				goto done;
			}
			/* The host does not fetch the reply, or a signal came
			 * before any of it was queued. */
			dds_abort_in(dev, gen);
			r = ret < 0 ? ret : 0;
			goto done;
		}

		if (dds_write_cut(dev, seq, drop)) {
			/* The host reset its pipes or sent its next request:
			 * the rest of this reply would answer that. */
			req_put(dev, &dev->tx_idle, req, gen);
			r = -EIO;
			goto done;
		}
		/* The request is held, not queued: its buffer is free. */
		xfer = min_t(size_t, count - sent, DDS_TX_REQ_SIZE);
		if (copy_from_user(dev->tx_buf, buf + sent, xfer)) {
			/* The pieces queued before the fault went out (the
			 * request came back from the last one): they are what
			 * was written, and a call for the rest gets the fault. */
			req_put(dev, &dev->tx_idle, req, gen);
			r = sent ? (ssize_t)sent : -EFAULT;
			goto done;
		}
		err = dds_queue_tx(dev, req, gen, xfer, drop);
		if (err == -ENODEV || err == -ECONNRESET ||
		    (err < 0 && dds_reset_since(dev, seq))) {
			/* Unbound meanwhile, abandoned, or refused by the
			 * endpoint being reset. */
			r = -EIO;
			goto done;
		}
		if (err < 0) {
			dds_abort_in(dev, gen);
			r = -EIO;
			goto done;
		}
		if (dds_reset_since(dev, seq) && !dds_tx_was_delivered(dev)) {
			/* A reset came since the check: the piece, should it
			 * have gone on the reset endpoint, is taken back. One
			 * the host already took before its reset is sent. */
			dds_take_back_in(dev);
			r = -EIO;
			goto done;
		}
		sent += xfer;
	}
	r = count;
done:
	if (r > 0)
		dds_arm_take_back(dev, gen);
	_unlock(&dev->write_excl);
	wake_up(&dev->write_wq);
	return r;
}

/* The owner pins the module while the device is open, so it cannot be
 * unloaded under an open file. No seek: no_llseek where the kernel has it
 * (Kbuild looks), else no llseek, which kernels without it refuse alike. */
static const struct file_operations dds_fops = {
	.owner = THIS_MODULE,
	.read = dds_read,
	.write = dds_write,
	.open = dds_open,
	.release = dds_release,
#ifdef DDS_HAVE_NO_LLSEEK
	.llseek = no_llseek,
#endif
};

static struct miscdevice dds_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = shortname,
	.fops = &dds_fops,
};

/*-------------------------------------------------------------------------*/
/* Module */

static int __init dds_init(void)
{
	struct dds_dev *dev;
	int ret;

	strings[STRING_PRODUCT - 1].s = Product;
	strings[STRING_SERIAL - 1].s = Serial;
	strings[STRING_PRODUCT_4 - 1].s = Product;
	strings[STRING_PRODUCT_5 - 1].s = Product;

	printk(KERN_INFO "DDS COMM driver\n");
	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev)
		return -ENOMEM;
	dev->rx_buf = kmalloc(DDS_RX_REQ_SIZE, GFP_KERNEL);
	dev->tx_buf = kmalloc(DDS_TX_REQ_SIZE, GFP_KERNEL);
	if (!dev->rx_buf || !dev->tx_buf) {
		ret = -ENOMEM;
		goto fail;
	}
	spin_lock_init(&dev->lock);
	init_waitqueue_head(&dev->read_wq);
	init_waitqueue_head(&dev->write_wq);
	init_waitqueue_head(&dev->io_wq);
	INIT_DELAYED_WORK(&dev->tx_timeout, dds_tx_timeout_work);
	INIT_LIST_HEAD(&dev->tx_idle);
	INIT_LIST_HEAD(&dev->rx_idle);
	INIT_LIST_HEAD(&dev->rx_done);
	atomic_set(&dev->open_excl, 0);
	atomic_set(&dev->read_excl, 0);
	atomic_set(&dev->write_excl, 0);
	_dds_dev = dev;

	/* The device node last, once everything it reaches exists. */
	ret = dds_register_gadget_driver();
	if (ret)
		goto fail;
	ret = misc_register(&dds_device);
	if (ret) {
		usb_gadget_unregister_driver(&dds_gadget_driver);
		goto fail;
	}
	return 0;

fail:
	_dds_dev = NULL;
	kfree(dev->tx_buf);
	kfree(dev->rx_buf);
	kfree(dev);
	printk(KERN_ERR "COMM gadget driver failed to initialize\n");
	return ret;
}

static void __exit dds_exit(void)
{
	printk(KERN_INFO "dds_exit\n");
	misc_deregister(&dds_device);
	usb_gadget_unregister_driver(&dds_gadget_driver);
	cancel_delayed_work_sync(&_dds_dev->tx_timeout);
	/* What an unbind left: the call that held it has ended, since no file
	 * is open. */
	if (_dds_dev->stale)
		dds_release_stale(_dds_dev);
	kfree(_dds_dev->tx_buf);
	kfree(_dds_dev->rx_buf);
	kfree(_dds_dev);
	_dds_dev = NULL;
}

module_init(dds_init);
module_exit(dds_exit);
