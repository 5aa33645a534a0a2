[HEAD]:6
VPP:2.0
OFFSET:0.0
FREQUENCY:1000
ZIP:1
[DATA]:2048
€€“¤€%É€·í€I€Û6€m[€ÿ€ÿ€m[€Û6€I€·í€%É€“¤€€€