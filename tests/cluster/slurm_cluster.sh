# A throw-away single-node Slurm cluster, run from files in one folder:
# its own munge key and socket, its own slurm.conf and ports, no systemd and
# no cgroups. Sourced; `cluster_up DIR` starts it (DIR must not be writable by
# others, nor its parents, for munged), `cluster_down` stops every daemon it
# started and is safe to call more than once, on any exit path.

cluster_dir=""

cluster_down() {
  [ -n "$cluster_dir" ] || return 0
  local pidfile pid left
  for pidfile in "$cluster_dir"/slurmd.pid "$cluster_dir"/slurmctld.pid "$cluster_dir"/munged.pid; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || continue
    for left in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  done
  cluster_dir=""
}

# Stops the daemons once process $1 is gone, however it ended (a SIGKILL from
# a test runner's time limit leaves no trap to run). In a session of its own,
# away from the test's output, so that neither a kill of the test's process
# group nor a wait for its output is held up by it.
cluster_watch() {
  setsid sh -c '
    while kill -0 "$1" 2>/dev/null; do sleep 1; done
    for f in "$2"/slurmd.pid "$2"/slurmctld.pid "$2"/munged.pid; do
      [ -s "$f" ] && kill -TERM "$(cat "$f")" 2>/dev/null
    done
    exit 0' watch "$1" "$cluster_dir" </dev/null >/dev/null 2>&1 &
}

# A free TCP port on the loopback interface, from a range of our own.
cluster_port() {
  local port
  for port in $(shuf -i 20000-29999 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

cluster_up() {
  cluster_dir=$1
  local d=$cluster_dir cpus memory node=zentrovia1 ctld_port slurmd_port k
  mkdir -p "$d"
  chmod 0755 "$d"
  mkdir -p "$d/munge" "$d/state" "$d/spool" "$d/log"
  chmod 0700 "$d/munge"
  mungekey --create --keyfile="$d/munge/munge.key"
  cluster_watch "$$"
  munged --key-file="$d/munge/munge.key" --socket="$d/munge.socket" \
    --pid-file="$d/munged.pid" --log-file="$d/log/munged.log" --seed-file="$d/munge/seed"

  cpus=$(nproc)
  memory=$(awk '/^MemTotal:/ { print int($2 / 1024 / 2) }' /proc/meminfo)
  ctld_port=$(cluster_port)
  slurmd_port=$(cluster_port)
  cat > "$d/slurm.conf" <<CONF
ClusterName=zentrovia
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$d/munge.socket
CredType=cred/munge
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/log/slurmctld.log
SlurmdLogFile=$d/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$d/slurm.conf"
  slurmctld -f "$d/slurm.conf"
  slurmd -f "$d/slurm.conf" -N "$node"
  for k in $(seq 300); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && return 0
    sleep 0.1
  done
  echo "the cluster did not come up:" >&2
  sinfo >&2 || true
  tail -n 20 "$d"/log/*.log >&2 || true
  return 1
}

# Waits until none of the jobs named is in the queue.
cluster_wait() {
  local k
  for k in $(seq 6000); do
    [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "jobs $1 did not end" >&2
  return 1
}
