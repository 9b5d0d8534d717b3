# puntofan in the real kernel, driven through the punt module's stub.
S=/proc/punto_stub
P=/proc/driver/punto_dispatcher
c() { echo "$*" > $S; }
last_is() { grep -q "^last $1 " $S; }
# The value of a counter in the dispatcher's file: part (TX or RX), slot, name.
counter() {
	awk -v part="$1:" -v slot="order:0x$2 " -v name="$3:" '
		$0 == part { in_part = 1; next }
		in_part && index($0, slot) { in_slot = 1; next }
		in_slot && /====>/ { exit }
		in_slot { for (i = 1; i <= NF; i++) if (index($i, name) == 1) { print substr($i, length(name) + 1); exit } }' $P
}
# The file with its non-null pointers masked.
masked() {
	sed -E 's/:0{16}( |$)/:NULLPTR\1/g; s/(filter|tx_h|rx_h):([0-9a-f]{16}|\(____ptrval____\))/\1:<ptr>/g; s/:NULLPTR/:0000000000000000/g' $P
}

check load-needs-stub sh -c '! insmod /mod/puntofan.ko 2>/dev/null && dmesg | grep -q "puntofan: Unknown symbol punto_"'
check load-stub insmod /mod/punto_stub.ko
check load insmod /mod/puntofan.ko
check vars-filled grep -qx "vars 11111" $S

# The state of the stand-in's golden file, reached the same way.
c reg 1 rx 1; c ind 1 0; c answer 1 rx take 9; c rx 0 4
c reg 0 txdefault 0; c answer 0 tx take 0; c tx 1500
golden() { masked | diff -u /etc/punto_dispatcher.golden -; }
golden || masked | head -n 12
check proc-golden golden
echo 0 > /proc/sys/kernel/kptr_restrict
check pointers-hashed sh -c '
	real=$(grep " pkt_filter_default" /proc/kallsyms | head -n 1 | cut -d" " -f1)
	shown=$(grep -m 1 "order:0x0 " '$P' | sed "s/.*filter:\([^ ]*\).*/\1/")
	[ -n "$real" ] && [ "$real" != 0000000000000000 ] && [ -n "$shown" ] && [ "$shown" != "$real" ]'
check rmmod-busy sh -c '! rmmod puntofan 2>/dev/null && test -e '$P
c dereg 0 tx; c dereg 1 rx

# Receive order: slot 1 is asked first after load; slot 0 taking keeps it first.
c reg 0 rx 0; c ind 0 2; c reg 1 rx 1; c ind 1 2
c answer 0 rx take 10; c answer 1 rx nothing; c reset; c rx 2 4; c ind 1 2; c rx 2 4
check slot-order sh -c "grep -x 'calls 3' $S && sed -n '/^call /p' $S | tr '\n' ,| grep -qx 'call 1 rx 2,call 0 rx 2,call 0 rx 2,'"
rx_counters() { [ "$(counter RX 0 rxbytes)" = 20 ] && [ "$(counter RX 0 rxpak)" = 2 ] && [ "$(counter RX 1 rxbytes)" = 0 ]; }
check rx-counters rx_counters
c reset; c ind 1 3
indication() { grep -qx 'ind 3 client 1 args same' $S && [ "$(counter RX 1 'rxind_i[3]')" = 1 ] && [ "$(counter RX 1 'rx_ind[3]')" = 1 ]; }
check indication indication

# Transmit filters: slot 0 first; the refusing one passes the frame on.
c statfn 0 ok; c statfn 1 ok
c reg 0 tx 0; c reg 1 tx 1; c filter 0 accept; c filter 1 accept; c answer 0 tx take 0; c answer 1 tx take 0
c reset; c tx 100; c filter 0 refuse; c tx 200
filters() { sed -n '/^call /p' $S | tr '\n' , | grep -qx 'call 0 tx 100,call 1 tx 200,' && [ "$(counter TX 0 txbytes)" = 100 ] && [ "$(counter TX 1 txbytes)" = 200 ]; }
check filters filters
c stat
check statistics grep -qx "stat 302 304 306 308 310 312" $S
c statfn 1 fail; c stat
check statistics-skip grep -qx "stat 101 102 103 104 105 106" $S
c dereg 0 tx; c dereg 1 tx

# A deregistration waits for the client's call blocked in another process.
c answer 0 rx block 5; c ind 0 7
(echo "rx 7 4" > $S) &
for i in 1 2 3 4 5 6 7 8 9 10; do grep -q "^client 0 blocked 1" $S && break; sleep 0.2; done
(echo "dereg 0 rx" > $S; touch /tmp/dereg-returned) &
sleep 1
check dereg-waits sh -c '! test -e /tmp/dereg-returned'
c release 0
wait
check dereg-returned test -e /tmp/dereg-returned

c dereg 1 rx
check unload rmmod puntofan
check vars-empty sh -c "grep -qx 'vars 00000' $S && grep -qx 'rxrec 00000 0' $S && grep -qx 'txrec 00000 0' $S && ! test -e $P"
check unload-stub rmmod punto_stub
